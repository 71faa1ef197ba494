/*
 * Merges the layer settings and interactive forms of several source catalogs into text for one new
 * catalog. carry_layers reads each share into a SourceLayers, then writes one configuration from
 * them all; carry_form merges the forms and puts edited copies of fields into the replacement map
 * at the same index as their share. References are renumbered through the map of the share they
 * come from, so an object must not be paired with another share. A value that cannot be written
 * throws, and carry_catalog turns that into a failed result.
 */
#include "services/export_service/carried_catalog.h"

#include <qpdf/QPDF.hh>

#include <algorithm>
#include <exception>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace vorlane::export_service {
namespace {

// Far deeper than any real list of layers, and it keeps a looping one from running away.
constexpr int kMaxOrderDepth = 64;

// An object without a number in the output becomes null, since its source number could belong to
// an unrelated object there. One mapped to 12 gives "12 0 R".
std::string reference(const CatalogShare& share, QPDFObjGen id) {
  const auto found = share.map->find(id);
  return found == share.map->end() ? "null" : std::to_string(found->second) + " 0 R";
}

// Throws instead of returning a result, so that it can stand inside string building; carry_catalog
// catches it.
std::string syntax(const CatalogShare& share, QPDFObjectHandle value) {
  auto text = serialize_remapped(value, *share.map);
  if (!text) throw std::runtime_error(text.error());
  return *text;
}

// qpdf hands out dictionary keys with their #xx escapes decoded, so a key has to be written as a
// name again rather than pasted in.
std::string name_syntax(std::string_view name) {
  std::string out;
  append_pdf_name(out, name);
  return out;
}

// Each item brings its own leading space: "3 0 R" and "5 0 R" give "[ 3 0 R 5 0 R ]", and no items
// give "[ ]".
std::string list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (const auto& item : items) out += ' ' + item;
  return out + " ]";
}

// ---- optional content ------------------------------------------------------------------------

// One source's groups that the output carries, in its /OCGs order, and their default states.
struct SourceLayers {
  std::vector<QPDFObjGen> groups;
  ObjectSet carried;
  // A subset of `carried`; a carried group not in here is on.
  ObjectSet off;
  // Left uninitialized when no group is carried, and null when the source has no /D, so test
  // isDictionary() before reading a key.
  mutable QPDFObjectHandle config;  // the default configuration, /D
};

SourceLayers read_layers(const CatalogShare& share) {
  SourceLayers layers;
  QPDFObjectHandle properties = share.catalog.getKey("/OCProperties");
  if (!properties.isDictionary()) return layers;
  QPDFObjectHandle groups = properties.getKey("/OCGs");
  if (!groups.isArray()) return layers;
  for (auto& group : groups.getArrayAsVector()) {
    if (!group.isIndirect() || !group.isDictionary()) continue;
    const QPDFObjGen id = group.getObjGen();
    // The insertion doubles as the duplicate check: a group listed twice keeps its first place
    // only.
    if (share.kept->contains(id) && layers.carried.insert(id).second) layers.groups.push_back(id);
  }
  if (layers.groups.empty()) return layers;
  layers.config = properties.getKey("/D");
  // Without a configuration `off` stays empty, so the groups count as on.
  if (!layers.config.isDictionary()) return layers;
  // As readers apply them: the base state, then /ON, then /OFF.
  if (layers.config.getKey("/BaseState").isNameAndEquals("/OFF")) layers.off = layers.carried;
  const auto each_listed = [&](const char* key, const auto& apply) {
    QPDFObjectHandle listed = layers.config.getKey(key);
    if (!listed.isArray()) return;
    for (auto& item : listed.getArrayAsVector()) {
      if (item.isIndirect() && layers.carried.contains(item.getObjGen())) apply(item.getObjGen());
    }
  };
  // The order decides: with carried groups 4, 7 and 9, base state /OFF, /ON [7] and /OFF [9],
  // `off` goes from {4, 7, 9} to {4, 9}. A group in both lists ends up off.
  each_listed("/ON", [&](QPDFObjGen id) { layers.off.erase(id); });
  each_listed("/OFF", [&](QPDFObjGen id) { layers.off.insert(id); });
  return layers;
}

// The items of an /Order array that name carried groups, with the labelled
// sub-arrays that still hold one; `any` tells whether a group is among them.
std::string filtered_order(const CatalogShare& share, const SourceLayers& layers, QPDFObjectHandle order, int depth,
                           bool& any) {
  std::string out;
  // A branch cut off here leaves `any` false, so the caller drops it as it would one without
  // carried groups.
  if (depth > kMaxOrderDepth) return out;
  for (auto& item : order.getArrayAsVector()) {
    if (item.isIndirect() && layers.carried.contains(item.getObjGen())) {
      out += ' ' + reference(share, item.getObjGen());
      any = true;
    } else if (item.isArray()) {
      // A flag of its own for each sub-array, because its text may hold labels alone: " (Draft)"
      // is not empty, yet without a carried group the whole sub-array has to go.
      bool inner = false;
      const std::string items = filtered_order(share, layers, item, depth + 1, inner);
      if (inner) {
        out += " [" + items + " ]";
        any = true;
      }
    } else if (item.isString() && !item.isIndirect()) {
      // A label is kept but does not set `any`, so labels alone never keep an array.
      out += ' ' + syntax(share, item);
    }
  }
  return out;
}

// The carried groups of one of the configuration's lists of groups.
std::vector<std::string> carried_of(const CatalogShare& share, const SourceLayers& layers, QPDFObjectHandle listed) {
  std::vector<std::string> out;
  // A missing key reads as null and ends here, so callers can pass getKey's result straight in.
  if (!listed.isArray()) return out;
  for (auto& item : listed.getArrayAsVector()) {
    if (item.isIndirect() && layers.carried.contains(item.getObjGen())) out.push_back(reference(share, item.getObjGen()));
  }
  return out;
}

// Every source's carried groups in one default configuration that gives each
// group its own source's state: the base state on and every group that is
// off listed, so that no source's base state reaches another's groups.
std::string carry_layers(const std::vector<CatalogShare>& shares) {
  std::vector<SourceLayers> layers;
  layers.reserve(shares.size());
  bool any = false, ordered = false;
  // A pass of its own, because `ordered` must be known for all sources before the first writes its
  // groups: one source with an /Order makes those without one list theirs too.
  for (const auto& share : shares) {
    layers.push_back(read_layers(share));
    any = any || !layers.back().groups.empty();
    ordered = ordered || (layers.back().config.isDictionary() && layers.back().config.getKey("/Order").isArray());
  }
  if (!any) return {};
  std::vector<std::string> groups, on, off, order, radio, locked, usage;
  for (std::size_t at = 0; at < shares.size(); ++at) {
    const CatalogShare& share = shares[at];
    const SourceLayers& source = layers[at];
    if (source.groups.empty()) continue;
    for (const auto& id : source.groups) {
      groups.push_back(reference(share, id));
      (source.off.contains(id) ? off : on).push_back(reference(share, id));
    }
    const bool configured = source.config.isDictionary();
    if (ordered) {
      // A source without an order of its own lists its groups as they come.
      QPDFObjectHandle own = configured ? source.config.getKey("/Order") : QPDFObjectHandle::newNull();
      if (own.isArray()) {
        bool listed = false;
        const std::string items = filtered_order(share, source, own, 0, listed);
        // `listed` guarantees that the text holds at least one item, and each item starts with a
        // space. That first space is cut because list() adds it again. The source's whole order
        // goes in as one element.
        if (listed) order.push_back(items.substr(1));
      } else {
        for (const auto& id : source.groups) order.push_back(reference(share, id));
      }
    }
    if (!configured) continue;
    if (QPDFObjectHandle sets = source.config.getKey("/RBGroups"); sets.isArray()) {
      for (auto& set : sets.getArrayAsVector()) {
        // Sets are cut down to their carried groups, and one left with none is dropped.
        if (auto members = carried_of(share, source, set); !members.empty()) radio.push_back(list(members));
      }
    }
    for (auto& each : carried_of(share, source, source.config.getKey("/Locked"))) locked.push_back(each);
    if (QPDFObjectHandle applications = source.config.getKey("/AS"); applications.isArray()) {
      for (auto& application : applications.getArrayAsVector()) {
        if (!application.isDictionary()) continue;
        const auto members = carried_of(share, source, application.getKey("/OCGs"));
        // An entry that applies to no carried group would have no effect, so it is left out whole.
        if (members.empty()) continue;
        std::string entry = "<<";
        if (QPDFObjectHandle event = application.getKey("/Event"); event.isName()) entry += " /Event " + syntax(share, event);
        entry += " /OCGs " + list(members);
        if (QPDFObjectHandle category = application.getKey("/Category"); category.isArray()) {
          entry += " /Category " + syntax(share, category);
        }
        usage.push_back(entry + " >>");
      }
    }
  }
  std::string config = "<< /BaseState /ON";
  if (!on.empty()) config += " /ON " + list(on);
  if (!off.empty()) config += " /OFF " + list(off);
  if (ordered) config += " /Order " + list(order);
  if (!radio.empty()) config += " /RBGroups " + list(radio);
  if (!locked.empty()) config += " /Locked " + list(locked);
  if (!usage.empty()) config += " /AS " + list(usage);
  // `config` is still open here: the first ">>" closes /D, the second /OCProperties.
  return " /OCProperties << /OCGs " + list(groups) + " /D " + config + " >> >>";
}

// ---- form ------------------------------------------------------------------------------------

bool has_roots(const CatalogShare& share) { return share.fields && !share.fields->roots.empty(); }

// The copy is made once per object, so pruned kids, /DA and /Q for the same field gather in one
// replacement. The source object stays as it is; the copy is shallow, so replace its keys and do
// not edit nested values. `object` must be indirect, as its id is the key.
QPDFObjectHandle& replacement(ReplacedObjects& replaced, QPDFObjectHandle object) {
  auto [at, added] = replaced.try_emplace(object.getObjGen());
  if (added) at->second = object.shallowCopy();
  return at->second;
}

// Each carried field keeps only the kids that are carried with it.
void prune_kids(const CatalogShare& share, ReplacedObjects& replaced) {
  for (const auto& id : share.fields->members) {
    QPDFObjectHandle field = share.catalog.getOwningQPDF()->getObject(id);
    if (!field.isDictionary()) continue;
    QPDFObjectHandle kids = field.getKey("/Kids");
    if (!kids.isArray()) continue;
    std::vector<QPDFObjectHandle> carried;
    const auto all = kids.getArrayAsVector();
    for (auto& kid : all) {
      if (kid.isIndirect() && share.fields->members.contains(kid.getObjGen())) carried.push_back(kid);
    }
    // Only a field that loses a kid gets a copy: with four kids of which three are carried, a new
    // array of three, in their old order. Otherwise the source's object still serves.
    if (carried.size() != all.size()) replacement(replaced, field).replaceKey("/Kids", QPDFObjectHandle::newArray(carried));
  }
}

// One default resource category merged over the sources: the first source to
// name a resource gives it.
struct MergedCategory {
  std::string key;
  std::optional<std::string> whole;  // a category that is no dictionary: the first source's
  // Values are already in PDF syntax with the output's numbers, so they no longer depend on their
  // share.
  std::vector<std::pair<std::string, std::string>> entries;
  std::unordered_set<std::string> names;
};

std::string carry_form(const std::vector<CatalogShare>& shares, std::vector<ReplacedObjects>& replaced) {
  std::vector<std::string> roots;
  bool need_appearances = false;
  std::vector<MergedCategory> resources;
  std::optional<std::string> appearance;  // the output's /DA, as its bytes
  std::optional<std::string> appearance_syntax;
  std::optional<long long> alignment;  // the output's /Q, when its first source sets one
  // True until a source with root fields has been handled, which need not be the one at index 0.
  bool first = true;
  for (std::size_t at = 0; at < shares.size(); ++at) {
    const CatalogShare& share = shares[at];
    if (!has_roots(share)) continue;
    prune_kids(share, replaced[at]);
    QPDFObjectHandle form = share.catalog.getKey("/AcroForm");
    for (QPDFObjectHandle root : share.fields->roots) roots.push_back(reference(share, root.getObjGen()));
    QPDFObjectHandle needs = form.getKey("/NeedAppearances");
    // One source that asks for it is enough to set it for the whole output.
    need_appearances = need_appearances || (needs.isBool() && needs.getBoolValue());

    if (QPDFObjectHandle own = form.getKey("/DR"); own.isDictionary()) {
      for (auto& entry : own.getDictAsMap()) {
        // Named, not bound: a lambda below takes the key, which clang 14 refuses for a binding.
        const std::string& key = entry.first;
        QPDFObjectHandle& value = entry.second;
        // Null means absent in PDF, so a later source can still give this category.
        if (value.isNull()) continue;
        auto category = std::find_if(resources.begin(), resources.end(), [&](const auto& c) { return c.key == key; });
        if (category == resources.end()) {
          resources.push_back({.key = key});
          // push_back may have moved the elements, so the iterator is taken afresh.
          category = std::prev(resources.end());
          if (!value.isDictionary()) category->whole = syntax(share, value);
        }
        // The first source also settles the kind: a category kept whole takes no entries, and one
        // that is a dictionary ignores a later value of another kind.
        if (category->whole || !value.isDictionary()) continue;
        for (auto& [name, resource] : value.getDictAsMap()) {
          if (resource.isNull() || !category->names.insert(name).second) continue;
          category->entries.emplace_back(name, syntax(share, resource));
        }
      }
    }

    // A source whose default appearance or alignment differs from the
    // output's gives its own to its root fields that lack one.
    QPDFObjectHandle own_appearance = form.getKey("/DA");
    QPDFObjectHandle own_alignment = form.getKey("/Q");
    const long long share_alignment = own_alignment.isInteger() ? own_alignment.getIntValue() : 0;
    // /DA comes from the first source that has one, but /Q only from the first source with root
    // fields, because a missing /Q already means 0.
    if (own_appearance.isString() && !appearance) {
      appearance = own_appearance.getStringValue();
      appearance_syntax = syntax(share, own_appearance);
    }
    if (first && own_alignment.isInteger()) alignment = share_alignment;
    first = false;
    // `appearance` is set whenever this source has a string, by the step above. The decoded bytes
    // are compared, so two spellings of one string count as equal.
    const bool other_appearance = own_appearance.isString() && own_appearance.getStringValue() != *appearance;
    // Missing counts as 0 on both sides. If the output has /Q 2 and this source none, its roots
    // get /Q 0; if the output has none and this source 1, they get /Q 1.
    const bool other_alignment = share_alignment != alignment.value_or(0);
    if (!other_appearance && !other_alignment) continue;
    for (QPDFObjectHandle root : share.fields->roots) {
      // A root's own value wins. Setting the root is enough, since fields below inherit /DA and /Q
      // from it.
      if (other_appearance && !root.hasKey("/DA")) {
        replacement(replaced[at], root).replaceKey("/DA", QPDFObjectHandle::newString(own_appearance.getStringValue()));
      }
      if (other_alignment && !root.hasKey("/Q")) {
        replacement(replaced[at], root).replaceKey("/Q", QPDFObjectHandle::newInteger(share_alignment));
      }
    }
  }
  if (roots.empty()) return {};
  std::string out = " /AcroForm << /Fields " + list(roots);
  if (need_appearances) out += " /NeedAppearances true";
  if (!resources.empty()) {
    out += " /DR <<";
    for (const auto& category : resources) {
      out += ' ' + name_syntax(category.key) + ' ';
      if (category.whole) {
        out += *category.whole;
        continue;
      }
      out += "<<";
      for (const auto& [name, value] : category.entries) out += ' ' + name_syntax(name) + ' ' + value;
      out += " >>";
    }
    out += " >>";
  }
  if (appearance_syntax) out += " /DA " + *appearance_syntax;
  if (alignment) out += " /Q " + std::to_string(*alignment);
  return out + " >>";
}

}  // namespace

Result<CarriedCatalog> carry_catalog(const std::vector<CatalogShare>& shares) {
  CarriedCatalog carried;
  // One map per share, even if it stays empty: carry_form indexes it by share, and so must whoever
  // reads the result.
  carried.replaced.resize(shares.size());
  try {
    carried.entries = carry_layers(shares);
    carried.entries += carry_form(shares, carried.replaced);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  return carried;
}

}  // namespace vorlane::export_service
