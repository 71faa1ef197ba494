/*
 * Reads a message through the JSON parser's event callback and keeps a stack of open containers
 * beside it, since the parsed result holds one value per key. Start and end events push and pop a
 * frame, and key events are checked against the innermost frame. Paths come from the names on the
 * stack, and a second function narrows a finished list to one root member.
 */
#include "framework/message_json.h"

#include <set>

namespace vorlane::framework {
namespace {

struct Frame {
  bool is_object = false;
  std::string name;          // how the parent names this container
  std::string current_key;   // objects: the member being read
  std::size_t next_index = 0;  // arrays: the next element's index
  std::set<std::string> keys;
};

class DuplicateTracker {
 public:
  explicit DuplicateTracker(std::vector<DuplicateKey>& out) : out_(out) {}

  bool on_event(nlohmann::detail::parse_event_t event, const Json& parsed) {
    using Event = nlohmann::detail::parse_event_t;
    switch (event) {
      case Event::object_start:
      case Event::array_start:
        frames_.push_back({.is_object = event == Event::object_start, .name = element_name()});
        break;
      case Event::key: {
        Frame& object = frames_.back();
        object.current_key = parsed.get<std::string>();
        // A third occurrence is noted too: {"a":{"k":1,"k":2,"k":3}} gives two entries, each with
        // path ["a"] and key "k".
        if (!object.keys.insert(object.current_key).second) out_.push_back({path(), object.current_key});
        break;
      }
      case Event::object_end:
      case Event::array_end:
        if (!frames_.empty()) frames_.pop_back();
        break;
      // Called only to advance the index: in [5,{}] the object must be named "1", not "0".
      case Event::value:
        (void)element_name();
        break;
    }
    return true;
  }

 private:
  // The name of the element that starts now, counting array elements.
  std::string element_name() {
    if (frames_.empty()) return {};
    Frame& parent = frames_.back();
    if (parent.is_object) return parent.current_key;
    return std::to_string(parent.next_index++);
  }

  std::vector<std::string> path() const {
    std::vector<std::string> names;
    // Starts at 1 because the root's frame has no name.
    for (std::size_t i = 1; i < frames_.size(); ++i) names.push_back(frames_[i].name);
    return names;
  }

  std::vector<DuplicateKey>& out_;
  std::vector<Frame> frames_;
};

}  // namespace

Json parse_noting_duplicates(std::string_view text, std::vector<DuplicateKey>& duplicates) {
  std::vector<DuplicateKey> found;
  DuplicateTracker tracker(found);
  Json parsed = Json::parse(
      text, [&](int, nlohmann::detail::parse_event_t event, Json& value) { return tracker.on_event(event, value); },
      /*allow_exceptions=*/false);
  duplicates.insert(duplicates.end(), found.begin(), found.end());
  return parsed;
}

std::vector<DuplicateKey> duplicates_below(const std::vector<DuplicateKey>& duplicates, std::string_view member) {
  std::vector<DuplicateKey> below;
  for (const auto& d : duplicates) {
    // An empty path means the key was repeated in the root itself, which lies below no member.
    if (d.object_path.empty() || d.object_path.front() != member) continue;
    below.push_back({{d.object_path.begin() + 1, d.object_path.end()}, d.key});
  }
  return below;
}

}  // namespace vorlane::framework
