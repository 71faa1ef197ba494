/*
 * Flattens a PDF's page tree into pages in tree order. One walk climbs to the topmost root, then
 * goes depth first on an explicit stack, either collecting pages or only showing each to a
 * visitor. The ids on the current road stop loops, and the ids already listed decide when a
 * repeated page needs a copy.
 */
#include "services/export_service/page_tree.h"

#include <cstddef>

#include "services/export_service/source_file.h"

namespace vorlane::export_service {
namespace {

using ObjectSet = std::unordered_set<QPDFObjGen, ObjGenHash>;

// A tree that lists one node many times names more pages than the file holds
// objects, up to exponentially many; the walk stops after this many kids.
constexpr std::size_t kMaxListings = std::size_t{1} << 24;

bool parent_is(QPDFObjectHandle object, QPDFObjectHandle node) {
  QPDFObjectHandle parent = object.getKey("/Parent");
  return parent.isIndirect() && parent.getObjGen() == node.getObjGen();
}

PageTree walk(QPDF& pdf, const KidReader& read, bool keep_pages, const PageVisitor& visit) {
  PageTree tree;
  QPDFObjectHandle root = pdf.getRoot().getKey("/Pages");
  // Files in the wild name their first page, or an inner node, as the root.
  ObjectSet climbed;
  while (root.isDictionary() && root.hasKey("/Parent") && root.getKey("/Parent").isDictionary() &&
         climbed.insert(root.getObjGen()).second) {
    root = root.getKey("/Parent");
  }
  if (!root.isDictionary()) return tree;
  // Direct objects all share the id 0 0, so the root needs its own for the sets below and for
  // parent_is.
  if (!root.isIndirect()) root = pdf.makeIndirectObject(root);
  // A climb stopped by a loop leaves a root with a /Parent, so no road from it counts as a parent
  // chain.
  const bool root_ends_chain = !root.getKey("/Parent").isIndirect();
  if (!root.hasKey("/Kids")) {
    if (keep_pages) tree.pages.push_back(root);
    if (visit) visit(root, {{}, root_ends_chain});
    return tree;
  }

  struct Frame {
    QPDFObjectHandle node;
    QPDFObjectHandle kids;
    int count = 0;
    int next = 0;
    bool is_parent_chain = false;
  };
  std::vector<Frame> stack;
  std::vector<QPDFObjectHandle> road;
  ObjectSet on_road;
  ObjectSet listed;
  const auto enter = [&](QPDFObjectHandle node, bool is_parent_chain) {
    tree.nodes.insert(node.getObjGen());
    on_road.insert(node.getObjGen());
    road.push_back(node);
    QPDFObjectHandle kids = node.getKey("/Kids");
    stack.push_back({node, kids, kids.isArray() ? kids.getArrayNItems() : 0, 0, is_parent_chain});
  };
  enter(root, root_ends_chain);
  std::size_t listings = 0;
  while (!stack.empty() && listings < kMaxListings) {
    Frame& frame = stack.back();
    if (frame.next == frame.count) {
      on_road.erase(frame.node.getObjGen());
      road.pop_back();
      stack.pop_back();
      continue;
    }
    ++listings;
    QPDFObjectHandle kid = frame.kids.getArrayItem(frame.next++);
    // `page` is the kid's dictionary; `kid` stays the library's object.
    KidRead read_kid;
    if (read && kid.isIndirect()) read_kid = read(kid);
    if (const auto* leaf = std::get_if<ReadLeaf>(&read_kid)) {
      // Only looked at, so a page listed again needs no copy of its own.
      if (visit) visit(QPDFObjectHandle(), {road, frame.is_parent_chain && leaf->parent == frame.node.getObjGen()});
      continue;
    }
    const auto* read_page = std::get_if<QPDFObjectHandle>(&read_kid);
    QPDFObjectHandle page = read_page ? *read_page : kid;
    if (!page.isDictionary()) continue;
    if (!kid.isIndirect()) page = kid = pdf.makeIndirectObject(kid);
    // One wrong /Parent clears the flag for everything below: if node B names another parent,
    // pages in B get false even when they name B.
    const bool is_parent_chain = frame.is_parent_chain && parent_is(page, frame.node);
    if (page.hasKey("/Kids")) {
      // Entering a node can grow the stack and leave `frame` dangling, so it must not be used
      // afterwards.
      if (!on_road.contains(kid.getObjGen())) enter(kid, is_parent_chain);
      continue;
    }
    // If 7 0 is listed twice, the first listing keeps 7 0 and the second gets a copy under a new
    // id.
    if (!listed.insert(kid.getObjGen()).second) {
      page = kid = pdf.makeIndirectObject(page.shallowCopy());
      listed.insert(kid.getObjGen());
    }
    if (keep_pages) tree.pages.push_back(kid);
    // The road is a view of a vector that later steps change, so a visitor must not keep it past
    // the call.
    if (visit) visit(page, {road, is_parent_chain});
  }
  return tree;
}

}  // namespace

PageTree walk_page_tree(QPDF& pdf, const PageVisitor& visit) { return walk(pdf, {}, true, visit); }

Result<PageTree> walk_source_pages(QPDF& pdf, std::string_view name) {
  // What the library throws on a damaged tree becomes a failure here, while walk_page_tree lets it
  // through.
  try {
    PageTree tree = walk_page_tree(pdf);
    if (tree.pages.empty()) return fail(damaged_pdf_failure(name, "its page tree gives no page"));
    return tree;
  } catch (const std::exception& e) {
    return fail(damaged_pdf_failure(name, e.what()));
  }
}

void visit_page_tree(QPDF& pdf, const KidReader& read, const PageVisitor& visit) { walk(pdf, read, false, visit); }

}  // namespace vorlane::export_service
