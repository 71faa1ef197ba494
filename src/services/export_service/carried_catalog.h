#pragma once

#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/result.h"
#include "services/export_service/pdf_writer.h"

namespace vorlane::export_service {

using ObjectSet = std::unordered_set<QPDFObjGen, ObjGenHash>;
using ReplacedObjects = std::unordered_map<QPDFObjGen, QPDFObjectHandle, ObjGenHash>;

// The form fields an output carries from one source: each exported widget's
// chain of fields up to one the source's form lists.
struct CarriedFields {
  std::vector<QPDFObjectHandle> roots;  // in the order first met
  ObjectSet members;                    // the widgets and every field above them
};

// One source's part of an output: what it keeps and how it is numbered.
struct CatalogShare {
  // The source's own; mutable, as the library reads only through a mutable handle.
  mutable QPDFObjectHandle catalog;
  const ObjectSet* kept = nullptr;
  const ObjectNumberMap* map = nullptr;
  const CarriedFields* fields = nullptr;
};

// What the new catalog carries of its sources' catalogs, so that the pages
// look as they do in their sources.
struct CarriedCatalog {
  // Catalog entries in PDF syntax, each after a space; empty when nothing is carried.
  std::string entries;
  // Per share, objects written in place of the source's own.
  std::vector<ReplacedObjects> replaced;
};

// The optional content the kept objects use, each group in the default state
// its own source gives it, and the form of the carried fields: their root
// fields, the default resources of every source, and each source's default
// appearance and alignment (pushed down to its root fields where the sources
// differ). Fields keep only the kids that are carried.
Result<CarriedCatalog> carry_catalog(const std::vector<CatalogShare>& shares);

}  // namespace vorlane::export_service
