// The companion loaders in c:\kelvo\: started, never waited for.

#include "registers/registers.h"

namespace qor3 {
namespace {

std::string loaderPath(const char* fileName) { return std::string("c:\\kelvo\\") + fileName; }

bool present(const Context& ctx, const std::string& path) {
    return ctx.platform.files.fileExists(path);
}

// A loader that exists but cannot be started fails with PlatformError.
void launch(Context& ctx, const std::string& path) {
    ctx.platform.launcher.start(ctx.platform.files.hostPath(path));
}

}  // namespace

void startArticleLoader(Context& ctx) {
    const std::string path = loaderPath("qor_art.exe");
    if (present(ctx, path)) launch(ctx, path);
}

void startCustomerLoader(Context& ctx) {
    const std::string path = loaderPath("qor_cli2.exe");
    if (!present(ctx, path)) {
        ctx.log.plain("Programa qor_cli2 non presente in cartella C:\\kelvo");
        return;
    }
    ctx.log.plain("Lancio qor_cli2 che aggiorna il file clienti incluso i punti ");
    launch(ctx, path);
}

}  // namespace qor3
