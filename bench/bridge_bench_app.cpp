// The shell as the app builds it, with benchmark commands in place of the
// application's: bench_echo answers its arguments, bench_bytes answers a raw
// byte reply of `size` bytes, bench_byte_list answers `size` bytes as a byte
// list (a JSON array of numbers), bench_upload answers the length of
// `dataBase64`.
#include <random>

#include "framework/builder.h"
#include "lib/app_context.h"
#include "lib/web_assets.h"

using namespace vorlane;

namespace {

bool handle(framework::AppHandle&, framework::Invocation& inv) {
  if (inv.command == "bench_echo") {
    inv.reply.resolve(inv.args);
    return true;
  }
  if (inv.command == "bench_bytes") {
    const auto size = inv.args.value("size", std::uint64_t{0});
    inv.reply.resolve_bytes(framework::Bytes(size, 0x5a));
    return true;
  }
  if (inv.command == "bench_byte_list") {
    // Varied values, so the text is as long as a real JPEG's (about 3.6
    // characters per byte).
    framework::Bytes bytes(inv.args.value("size", std::uint64_t{0}));
    std::minstd_rand random(1);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    inv.reply.send(framework::ReplyBody(framework::ByteList::from(std::move(bytes))));
    return true;
  }
  if (inv.command == "bench_upload") {
    const auto it = inv.args.find("dataBase64");
    inv.reply.resolve(it != inv.args.end() && it->is_string() ? it->get_ref<const std::string&>().size() : 0);
    return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  framework::Builder builder;
  builder.component({framework::ComponentId::log, Json{{"level", "info"}}});
  builder.invoke_handler(handle);
  return builder.run(build_app_context(framework::vorlane_web_assets()), argc, argv);
}
