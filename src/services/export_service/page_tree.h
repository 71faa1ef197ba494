#pragma once

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

#include "base/result.h"
#include "services/export_service/pdf_writer.h"

namespace vorlane::export_service {

// The pages of a parsed document in page-tree order: the one page list that
// the metadata shows and the export writes. A kid with /Kids is a node, any
// other dictionary a page, whatever its /Type. A page the tree lists again is
// a page again, as a shallow copy, so each position has its own object; a
// direct kid is made indirect; a /Pages root that has a /Parent is climbed up
// from, as from a root that names a page. A kid already on the road from the
// root (a loop) and a kid that is no dictionary are passed over. Page-tree
// nodes are recorded too.
struct PageTree {
  std::vector<QPDFObjectHandle> pages;
  std::unordered_set<QPDFObjGen, ObjGenHash> nodes;
};

// The nodes above one page on the walk's road, the root first, and whether
// that road is the page's own /Parent chain (each /Parent on it a reference to
// the next node up, and none above the root), so inherited values can be read
// off it instead of by lookups.
struct PageRoad {
  std::span<const QPDFObjectHandle> nodes;
  bool is_parent_chain = false;
};
using PageVisitor = std::function<void(QPDFObjectHandle page, const PageRoad& road)>;

// Walks once, iteratively; `visit` sees every page as it is listed.
PageTree walk_page_tree(QPDF& pdf, const PageVisitor& visit = {});

// The same walk over a source the user brought: a tree that cannot be walked,
// or that gives no page, is a damaged file (source_file.h's words, `name` the
// file's name).
Result<PageTree> walk_source_pages(QPDF& pdf, std::string_view name);

// A leaf page that a reader took from the file's bytes and keeps itself: the
// walk needs only its /Parent reference, and `visit` sees it as a null object
// right after the read.
struct ReadLeaf {
  std::optional<QPDFObjGen> parent;
};

// A kid's dictionary read another way than through the library's object
// cache, a leaf the reader keeps, or nothing to leave the kid to the library.
// What it answers must be what the library would resolve.
using KidRead = std::variant<std::monostate, QPDFObjectHandle, ReadLeaf>;
using KidReader = std::function<KidRead(QPDFObjectHandle kid)>;

// The same walk for a reader that only looks: every indirect kid goes through
// `read` first, and no page is kept, so a page read by `read` is let go once
// `visit` has seen it. Page-tree nodes are still the library's objects.
void visit_page_tree(QPDF& pdf, const KidReader& read, const PageVisitor& visit);

}  // namespace vorlane::export_service
