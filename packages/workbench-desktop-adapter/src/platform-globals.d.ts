// The package targets the web view without the DOM library; it needs only this one global from it.
declare function btoa(data: string): string;
