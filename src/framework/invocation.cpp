#include "framework/invocation.h"

#include <array>
#include <cassert>
#include <cstring>

#include "base/log.h"

namespace vorlane::framework {

ByteList ByteList::from(Bytes bytes) {
  auto owner = std::make_shared<const Bytes>(std::move(bytes));
  const std::span<const std::uint8_t> view(*owner);
  return {std::move(owner), view};
}

Result<Bytes> read_whole(const UriBodySource& body) {
  Bytes bytes(static_cast<std::size_t>(body.size()));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const auto got = VORLANE_TRY(body.read(done, std::span(bytes).subspan(done)));
    if (got == 0) break;
    done += got;
  }
  bytes.resize(done);
  return bytes;
}

void append_byte_list_json(std::string& out, std::span<const std::uint8_t> bytes) {
  // A rendition's list runs to millions of numbers, so each byte's text and
  // the comma after it are looked up and copied four bytes at a time.
  struct Number {
    std::array<char, 4> text{};  // the digits, then a comma
    std::uint8_t length = 0;     // with the comma
  };
  static constexpr auto kNumbers = [] {
    std::array<Number, 256> table{};
    for (unsigned v = 0; v < 256; ++v) {
      Number& number = table[v];
      if (v >= 100) number.text[number.length++] = static_cast<char>('0' + v / 100);
      if (v >= 10) number.text[number.length++] = static_cast<char>('0' + v / 10 % 10);
      number.text[number.length++] = static_cast<char>('0' + v % 10);
      number.text[number.length++] = ',';
    }
    return table;
  }();
  const std::size_t start = out.size();
  out.resize_and_overwrite(start + bytes.size() * 4 + 2, [&](char* data, std::size_t) {
    char* at = data + start;
    *at++ = '[';
    for (const std::uint8_t byte : bytes) {
      std::memcpy(at, kNumbers[byte].text.data(), 4);
      at += kNumbers[byte].length;
    }
    // The last comma gives way to the bracket.
    if (!bytes.empty()) --at;
    *at++ = ']';
    return static_cast<std::size_t>(at - data);
  });
}

void Reply::send(Result<ReplyBody> answer) const {
  if (!state_) return;
  if (state_->answered.exchange(true)) {
    assert(!"an invocation was answered twice");
    log::Channel{"vorlane_desktop_lib::framework"}.warn("dropped a second answer to one invocation");
    return;
  }
  state_->sink(std::move(answer));
}

Reply::State::~State() {
  if (!answered.exchange(true)) sink(std::unexpected(std::string("The command ended without an answer.")));
}

}  // namespace vorlane::framework
