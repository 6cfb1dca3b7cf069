// Asset addresses over any bytes: whatever opens is a regular file whose real path lies
// beneath the data folder, never the file outside it that a link points at.
#include <sys/stat.h>
#include <unistd.h>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "asset_scope.hpp"
#include "fuzz_check.hpp"

namespace {

namespace fs = std::filesystem;

// A data folder with a picture, a nested sound, a link inside and a link out.
struct Scene {
    fs::path base;
    fs::path data;
    Scene() {
        char pattern[] = "/tmp/voxa-fuzz-XXXXXX";
        base = ::mkdtemp(pattern);
        data = base / "id";
        fs::create_directories(data / "assets" / "sub");
        std::ofstream(data / "assets" / "foto.png") << "png";
        std::ofstream(data / "assets" / "sub" / "som.mp3") << "mp3";
        std::ofstream(base / "fora.png") << "segredo";
        fs::create_symlink(base / "fora.png", data / "assets" / "fuga.png");
        fs::create_symlink("foto.png", data / "assets" / "atalho.png");
        ::mkfifo((data / "assets" / "fila.png").c_str(), 0600);
    }
};

std::string real_path_of(int fd) {
    char target[PATH_MAX] = {};
    std::string link = "/proc/self/fd/" + std::to_string(fd);
    ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    static const Scene scene;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    // An input that begins with "~" is the rest of an address inside the data folder.
    std::string url = !input.empty() && input.front() == '~' ? scene.data.string() + std::string(input.substr(1))
                                                             : std::string(input);
    auto asset = voxa_plena::asset_scope::open_asset(url, scene.data);
    FUZZ_CHECK(asset.status == 200 || asset.status == 403 || asset.status == 404);
    FUZZ_CHECK((asset.status == 200) == asset.fd.valid());
    if (asset.status != 200) return 0;
    struct stat st {};
    FUZZ_CHECK(::fstat(asset.fd.get(), &st) == 0 && S_ISREG(st.st_mode));
    FUZZ_CHECK(real_path_of(asset.fd.get()).starts_with(scene.data.string() + "/"));
    return 0;
}
