// The companion loaders in c:\kelvo\: started, never waited for.

#include "registers/registers.h"

namespace qor3 {
namespace {

std::string loaderPath(const char* fileName) { return std::string("c:\\kelvo\\") + fileName; }

// A loader that exists but cannot be started fails with PlatformError.
void launch(platform::FileSystem& files, platform::Launcher& launcher, const std::string& path) {
    launcher.start(files.hostPath(path));
}

}  // namespace

void startArticleLoader(platform::FileSystem& files, platform::Launcher& launcher) {
    const std::string path = loaderPath("qor_art.exe");
    if (files.fileExists(path)) launch(files, launcher, path);
}

void startCustomerLoader(platform::FileSystem& files, platform::Launcher& launcher,
                         log::RunLog& log) {
    const std::string path = loaderPath("qor_cli2.exe");
    if (!files.fileExists(path)) {
        log.plain("Programa qor_cli2 non presente in cartella C:\\kelvo");
        return;
    }
    log.plain("Lancio qor_cli2 che aggiorna il file clienti incluso i punti ");
    launch(files, launcher, path);
}

}  // namespace qor3
