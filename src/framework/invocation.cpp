#include "framework/invocation.h"

#include <cassert>

#include "base/log.h"

namespace vorlane::framework {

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
