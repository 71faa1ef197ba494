#include "framework/invocation.h"

#include <cassert>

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
  // Every number is at most three digits and a comma.
  out.reserve(out.size() + bytes.size() * 4 + 2);
  out += '[';
  char digits[4];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) out += ',';
    unsigned v = bytes[i];
    int n = 0;
    if (v >= 100) digits[n++] = static_cast<char>('0' + v / 100);
    if (v >= 10) digits[n++] = static_cast<char>('0' + v / 10 % 10);
    digits[n++] = static_cast<char>('0' + v % 10);
    out.append(digits, static_cast<std::size_t>(n));
  }
  out += ']';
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
