// What a new document's catalog must carry of its sources' catalogs for copied pages to look as
// they do in their sources: the layers they use, each in its source's default state, and the
// form fields of their widgets with the form's defaults. Copying pages carries their resources,
// and so the layers' groups and the widgets' fields, but never the catalog that gives them meaning.
import type {
  PDFDict,
  PDFDocument,
  PDFHexString,
  PDFNumber,
  PDFObject,
  PDFObjectCopier,
  PDFPage,
  PDFRef,
  PDFString,
} from "pdf-lib";

import type { PdfLibrary } from "./image";

// Far deeper than any real field tree or list of layers; it keeps a looping one from running away.
const MAX_DEPTH = 512;

/** Copies pages into one new document and fills its catalog from what they use; see `carryCatalog`. */
export interface CatalogCarrier {
  /** The pages at `indexes` of `source`, copied in one go as the library's own page copy does. */
  copyPages(source: PDFDocument, indexes: readonly number[]): Promise<PDFPage[]>;
  /** Writes the layers and the form of every page copied so far into the document's catalog. */
  finish(): void;
}

// One page copy: its source, its copier and what the copier made of each source object.
interface CopiedShare {
  source: PDFDocument;
  copier: PDFObjectCopier;
  copied: ReadonlyMap<PDFObject, PDFObject>;
  pages: PDFDict[];
}

// The copier keeps no public record of what it copied; its own map is the record.
function copiedObjects(copier: PDFObjectCopier): ReadonlyMap<PDFObject, PDFObject> {
  const traversed = (copier as unknown as { traversedObjects?: unknown }).traversedObjects;
  if (!(traversed instanceof Map)) throw new Error("The PDF library no longer tells which objects it copied.");
  return traversed as ReadonlyMap<PDFObject, PDFObject>;
}

export function carryCatalog(pdfLib: PdfLibrary, output: PDFDocument): CatalogCarrier {
  const { PDFArray, PDFBool, PDFDict, PDFHexString, PDFName, PDFNumber, PDFRef, PDFString } = pdfLib;
  const shares: CopiedShare[] = [];
  const name = (text: string) => PDFName.of(text);

  const resolve = (document: PDFDocument, object: PDFObject | undefined): PDFObject | undefined =>
    object instanceof PDFRef ? document.context.lookup(object) : object;
  const dictOf = (document: PDFDocument, object: PDFObject | undefined): PDFDict | undefined => {
    const resolved = resolve(document, object);
    return resolved instanceof PDFDict ? resolved : undefined;
  };
  const arrayOf = (document: PDFDocument, object: PDFObject | undefined): PDFObject[] => {
    const resolved = resolve(document, object);
    return resolved instanceof PDFArray ? resolved.asArray() : [];
  };
  const isText = (object: PDFObject | undefined): object is PDFString | PDFHexString =>
    object instanceof PDFString || object instanceof PDFHexString;

  // ---- layers ---------------------------------------------------------------------------------

  interface ShareLayers {
    share: CopiedShare;
    groups: PDFRef[];
    off: Set<PDFRef>;
    config: PDFDict | undefined;
  }

  const readLayers = (share: CopiedShare): ShareLayers => {
    const layers: ShareLayers = { share, groups: [], off: new Set(), config: undefined };
    const properties = dictOf(share.source, share.source.catalog.get(name("OCProperties")));
    if (!properties) return layers;
    for (const group of arrayOf(share.source, properties.get(name("OCGs")))) {
      const copy = group instanceof PDFRef ? share.copied.get(group) : undefined;
      if (copy instanceof PDFRef && !layers.groups.includes(copy)) layers.groups.push(copy);
    }
    if (layers.groups.length === 0) return layers;
    layers.config = dictOf(share.source, properties.get(name("D")));
    if (!layers.config) return layers;
    // As readers apply them: the base state, then /ON, then /OFF.
    if (resolve(share.source, layers.config.get(name("BaseState"))) === name("OFF")) {
      for (const group of layers.groups) layers.off.add(group);
    }
    for (const group of carriedGroups(layers, layers.config.get(name("ON")))) layers.off.delete(group);
    for (const group of carriedGroups(layers, layers.config.get(name("OFF")))) layers.off.add(group);
    return layers;
  };

  function carriedGroups(layers: ShareLayers, list: PDFObject | undefined): PDFRef[] {
    const groups: PDFRef[] = [];
    for (const item of arrayOf(layers.share.source, list)) {
      const copy = item instanceof PDFRef ? layers.share.copied.get(item) : undefined;
      if (copy instanceof PDFRef && layers.groups.includes(copy)) groups.push(copy);
    }
    return groups;
  }

  // The items of an /Order array that name carried groups, with the labelled sub-arrays that still hold one.
  const filteredOrder = (layers: ShareLayers, order: PDFObject[], depth: number): { items: PDFObject[]; any: boolean } => {
    const items: PDFObject[] = [];
    let any = false;
    if (depth > MAX_DEPTH) return { items, any };
    for (const item of order) {
      const copy = item instanceof PDFRef ? layers.share.copied.get(item) : undefined;
      if (copy instanceof PDFRef && layers.groups.includes(copy)) {
        items.push(copy);
        any = true;
        continue;
      }
      const resolved = resolve(layers.share.source, item);
      if (resolved instanceof PDFArray) {
        const inner = filteredOrder(layers, resolved.asArray(), depth + 1);
        if (inner.any) {
          items.push(output.context.obj(inner.items));
          any = true;
        }
      } else if (isText(item)) {
        items.push(item.clone());
      }
    }
    return { items, any };
  };

  // Each source's carried groups in one default configuration that gives every group its own
  // source's state: the base state on and every group off listed, so no source's base state
  // reaches another's groups.
  const writeLayers = (): void => {
    const all = shares.map(readLayers).filter((layers) => layers.groups.length > 0);
    if (all.length === 0) return;
    const ordered = all.some((layers) => resolve(layers.share.source, layers.config?.get(name("Order"))) instanceof PDFArray);
    const groups: PDFObject[] = [];
    const on: PDFObject[] = [];
    const off: PDFObject[] = [];
    const order: PDFObject[] = [];
    const radio: PDFObject[] = [];
    const locked: PDFObject[] = [];
    const usage: PDFObject[] = [];
    for (const layers of all) {
      const { source } = layers.share;
      for (const group of layers.groups) {
        groups.push(group);
        (layers.off.has(group) ? off : on).push(group);
      }
      const config = layers.config;
      if (ordered) {
        // A source without an order of its own lists its groups as they come.
        const own = resolve(source, config?.get(name("Order")));
        if (own instanceof PDFArray) order.push(...filteredOrder(layers, own.asArray(), 0).items);
        else order.push(...layers.groups);
      }
      if (!config) continue;
      for (const set of arrayOf(source, config.get(name("RBGroups")))) {
        const members = carriedGroups(layers, set);
        if (members.length > 0) radio.push(output.context.obj(members));
      }
      locked.push(...carriedGroups(layers, config.get(name("Locked"))));
      for (const entry of arrayOf(source, config.get(name("AS")))) {
        const application = dictOf(source, entry);
        if (!application) continue;
        const members = carriedGroups(layers, application.get(name("OCGs")));
        if (members.length === 0) continue;
        const carried = output.context.obj({});
        const event = resolve(source, application.get(name("Event")));
        if (event instanceof PDFName) carried.set(name("Event"), event);
        carried.set(name("OCGs"), output.context.obj(members));
        const category = resolve(source, application.get(name("Category")));
        if (category instanceof PDFArray) {
          carried.set(name("Category"), output.context.obj(category.asArray().filter((item) => item instanceof PDFName)));
        }
        usage.push(carried);
      }
    }
    const config = output.context.obj({ BaseState: "ON" });
    if (on.length > 0) config.set(name("ON"), output.context.obj(on));
    if (off.length > 0) config.set(name("OFF"), output.context.obj(off));
    if (ordered) config.set(name("Order"), output.context.obj(order));
    if (radio.length > 0) config.set(name("RBGroups"), output.context.obj(radio));
    if (locked.length > 0) config.set(name("Locked"), output.context.obj(locked));
    if (usage.length > 0) config.set(name("AS"), output.context.obj(usage));
    output.catalog.set(name("OCProperties"), output.context.obj({ OCGs: groups, D: config }));
  };

  // ---- form -----------------------------------------------------------------------------------

  interface ShareFields {
    share: CopiedShare;
    form: PDFDict;
    roots: PDFRef[];
    members: Set<PDFRef>;
  }

  // The fields above the copied pages' widgets where the chain of /Parent ends at a field the
  // source's form lists: a reader draws such a widget from its field and the form's defaults.
  // Signature fields are left out, as a signature does not hold in another file.
  const readFields = (share: CopiedShare): ShareFields | undefined => {
    const { source } = share;
    const form = dictOf(source, source.catalog.get(name("AcroForm")));
    if (!form) return undefined;
    const listed = new Set(arrayOf(source, form.get(name("Fields"))).filter((field) => field instanceof PDFRef));
    if (listed.size === 0) return undefined;
    const fields: ShareFields = { share, form, roots: [], members: new Set() };
    for (const page of share.pages) {
      for (const widget of arrayOf(source, page.get(name("Annots")))) {
        const dict = widget instanceof PDFRef ? dictOf(source, widget) : undefined;
        if (!dict || dict.get(name("Subtype")) !== name("Widget")) continue;
        const chain: PDFRef[] = [widget as PDFRef];
        const dicts: PDFDict[] = [dict];
        for (let up = dict.get(name("Parent")); chain.length < MAX_DEPTH && up instanceof PDFRef; ) {
          const parent = dictOf(source, up);
          const type = parent?.get(name("Type"));
          if (!parent || chain.includes(up) || type === name("Page") || type === name("Pages")) break;
          chain.push(up);
          dicts.push(parent);
          up = parent.get(name("Parent"));
        }
        if (!listed.has(chain.at(-1)!)) continue;
        const typed = dicts.find((field) => field.has(name("FT")));
        if (typed && resolve(source, typed.get(name("FT"))) === name("Sig")) continue;
        const copies = chain.map((ref) => share.copied.get(ref));
        if (!copies.every((copy) => copy instanceof PDFRef)) continue;
        for (const copy of copies as PDFRef[]) fields.members.add(copy);
        const root = copies.at(-1) as PDFRef;
        if (!fields.roots.includes(root)) fields.roots.push(root);
      }
    }
    return fields.roots.length > 0 ? fields : undefined;
  };

  // A field keeps only the kids that are carried with it: the others sit on pages not copied.
  const pruneKids = (fields: ShareFields): void => {
    for (const member of fields.members) {
      const field = output.context.lookup(member);
      if (!(field instanceof PDFDict)) continue;
      const kids = field.lookup(name("Kids"));
      if (!(kids instanceof PDFArray)) continue;
      const carried = kids.asArray().filter((kid) => kid instanceof PDFRef && fields.members.has(kid));
      if (carried.length !== kids.size()) field.set(name("Kids"), output.context.obj(carried));
    }
  };

  const writeForm = (): void => {
    const all = shares.map(readFields).filter((fields): fields is ShareFields => fields !== undefined);
    if (all.length === 0) return;
    const roots: PDFRef[] = [];
    const resources = output.context.obj({});
    let needAppearances = false;
    let appearance: PDFString | PDFHexString | undefined;
    let alignment: PDFNumber | undefined;
    for (const [position, fields] of all.entries()) {
      const { source, copier } = fields.share;
      pruneKids(fields);
      roots.push(...fields.roots.filter((root) => !roots.includes(root)));
      needAppearances ||= resolve(source, fields.form.get(name("NeedAppearances"))) === PDFBool.True;

      // The first source to name a default resource gives it; the same copier reuses what the pages brought.
      const own = fields.form.get(name("DR"));
      const copiedResources = own === undefined ? undefined : dictOf(output, copier.copy(own));
      for (const [category, value] of copiedResources?.entries() ?? []) {
        const merged = resources.get(category);
        const entries = dictOf(output, value);
        if (merged === undefined) {
          resources.set(category, entries ? output.context.obj({}) : value);
        }
        const into = resources.get(category);
        if (!(into instanceof PDFDict) || !entries) continue;
        for (const [key, resource] of entries.entries()) if (!into.has(key)) into.set(key, resource);
      }

      // A source whose default appearance or alignment differs from the output's gives its own to
      // its root fields that lack one.
      const ownAppearance = resolve(source, fields.form.get(name("DA")));
      const ownAlignment = resolve(source, fields.form.get(name("Q")));
      const shareAlignment = ownAlignment instanceof PDFNumber ? ownAlignment.asNumber() : 0;
      if (isText(ownAppearance) && !appearance) appearance = ownAppearance;
      if (position === 0 && ownAlignment instanceof PDFNumber) alignment = ownAlignment;
      const otherAppearance = isText(ownAppearance) && ownAppearance.decodeText() !== appearance?.decodeText();
      const otherAlignment = shareAlignment !== (alignment?.asNumber() ?? 0);
      if (!otherAppearance && !otherAlignment) continue;
      for (const root of fields.roots) {
        const field = output.context.lookup(root);
        if (!(field instanceof PDFDict)) continue;
        if (otherAppearance && isText(ownAppearance) && !field.has(name("DA"))) field.set(name("DA"), ownAppearance.clone());
        if (otherAlignment && !field.has(name("Q"))) field.set(name("Q"), PDFNumber.of(shareAlignment));
      }
    }
    const form = output.context.obj({ Fields: roots });
    if (needAppearances) form.set(name("NeedAppearances"), PDFBool.True);
    if (resources.keys().length > 0) form.set(name("DR"), resources);
    if (appearance) form.set(name("DA"), appearance.clone());
    if (alignment) form.set(name("Q"), alignment);
    output.catalog.set(name("AcroForm"), form);
  };

  return {
    async copyPages(source, indexes) {
      await source.flush();
      const copier = pdfLib.PDFObjectCopier.for(source.context, output.context);
      const sourcePages = source.getPages();
      const pages: PDFDict[] = [];
      const copied = indexes.map((index) => {
        const page = sourcePages[index]!;
        pages.push(page.node);
        const copy = copier.copy(page.node);
        return pdfLib.PDFPage.of(copy, output.context.register(copy), output);
      });
      shares.push({ source, copier, copied: copiedObjects(copier), pages });
      return copied;
    },
    finish() {
      writeLayers();
      writeForm();
    },
  };
}
