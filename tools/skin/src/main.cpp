// tomelo-skin: draws every picture of the program's skin.
//
//   tomelo-skin OUTDIR           writes the pictures, skin.rc and skin.h into OUTDIR
//   tomelo-skin --check OUTDIR   draws them again in memory and compares with OUTDIR byte for
//                                byte; exits with 1 when anything differs or is missing
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "art.h"

namespace {

// Both modes start from the same complete in-memory list of named byte buffers: the pictures in
// resource order, then the resource script and header generated from them. Writing stores each
// buffer under its name in the target directory, while checking reads the stored files back and
// compares them without changing anything. The result of either mode becomes the exit status.
struct OutputFile {
    std::string name;
    skin::Bytes bytes;
};

std::vector<OutputFile> Outputs() {
    std::vector<skin::SkinImage> images = skin::BuildSkin();
    std::vector<OutputFile> files;
    // Only the pixel bytes are moved out. The file name is copied because SkinRc still prints it
    // from images afterwards.
    for (skin::SkinImage& image : images) files.push_back({image.file, std::move(image.bytes)});
    std::string rc = skin::SkinRc(images), header = skin::SkinHeader(images);
    files.push_back({"skin.rc", skin::Bytes(rc.begin(), rc.end())});
    files.push_back({"skin.h", skin::Bytes(header.begin(), header.end())});
    return files;
}

// Returns false only if the file can't be opened. An empty file gives true with no bytes, so Check
// reports it as different, not missing.
bool ReadFile(const std::filesystem::path& path, skin::Bytes& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

int Write(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    std::set<std::string> names;
    // Outputs() finishes before the first file is opened, so an exception while drawing leaves
    // existing pictures untouched.
    for (const OutputFile& file : Outputs()) {
        std::ofstream out(dir / file.name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(file.bytes.data()),
                  static_cast<std::streamsize>(file.bytes.size()));
        if (!out) {
            std::fprintf(stderr, "tomelo-skin: cannot write %s\n", (dir / file.name).c_str());
            return 1;
        }
        names.insert(file.name);
    }
    // Leftovers, such as a picture whose number changed, are only reported: they are neither
    // deleted nor counted as failure.
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::string name = entry.path().filename().string();
        if (!names.count(name) && name != "README.md")
            std::fprintf(stderr, "tomelo-skin: %s is not made by the generator\n", name.c_str());
    }
    std::printf("tomelo-skin: wrote %zu files to %s\n", names.size(), dir.c_str());
    return 0;
}

int Check(const std::filesystem::path& dir) {
    int differences = 0;
    // The loop goes on after a mismatch, so one run lists every stale file. Extra files in the
    // directory go unnoticed here.
    for (const OutputFile& file : Outputs()) {
        skin::Bytes stored;
        if (!ReadFile(dir / file.name, stored)) {
            std::fprintf(stderr, "tomelo-skin: %s is missing\n", file.name.c_str());
            ++differences;
        } else if (stored != file.bytes) {
            std::fprintf(stderr, "tomelo-skin: %s differs from what the generator draws\n",
                         file.name.c_str());
            ++differences;
        }
    }
    if (differences) {
        std::fprintf(stderr, "tomelo-skin: %d file(s) out of date; run tomelo-skin %s\n",
                     differences, dir.c_str());
        return 1;
    }
    std::printf("tomelo-skin: %s is up to date\n", dir.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        // A lone --check falls through to the usage text and status 2 instead of becoming a
        // directory name.
        if (argc == 2 && std::string(argv[1]) != "--check") return Write(argv[1]);
        if (argc == 3 && std::string(argv[1]) == "--check") return Check(argv[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tomelo-skin: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: tomelo-skin OUTDIR | tomelo-skin --check OUTDIR\n");
    return 2;
}
