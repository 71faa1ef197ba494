// Node's module loader needs the file's own name; its types are published under the folder's.
declare module "selenium-webdriver/http/index.js" {
  export * from "selenium-webdriver/http";
}
