// vellamor-pack PROGRAM LANGFILE: appends the section area (the beginning mark, then the
// section "Section:Vellamor.lng" holding LANGFILE) behind the program's image.
// A section area already present is replaced, so running it twice gives the same file.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Header key of a section: 0xF7, every byte of the name XOR 0x55, 0xF7.
std::string SectionKey(const std::string& name) {
  std::string key(1, '\xF7');
  for (unsigned char c : name)
    key += static_cast<char>(c ^ 0x55);
  key += '\xF7';
  return key;
}

std::string Section(const std::string& name, const std::string& data) {
  std::string out = SectionKey(name);
  auto n = static_cast<std::uint32_t>(data.size());
  for (int i = 0; i < 4; ++i)
    out += static_cast<char>((n >> (8 * i)) & 0xFF);
  return out + data;
}

bool ReadFile(const char* path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: vellamor-pack PROGRAM LANGFILE\n");
    return 2;
  }
  std::string image, lng;
  if (!ReadFile(argv[1], image) || !ReadFile(argv[2], lng)) {
    std::fprintf(stderr, "vellamor-pack: cannot read %s or %s\n", argv[1], argv[2]);
    return 1;
  }
  const std::string mark = Section("Section:BeginningMark", "");
  auto old = image.find(SectionKey("Section:BeginningMark"));
  if (old != std::string::npos) image.resize(old);
  image += mark + Section("Section:Vellamor.lng", lng);

  struct stat st {};
  if (stat(argv[1], &st) != 0) return 1;
  std::string tmp = std::string(argv[1]) + ".pack";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(image.data(), static_cast<std::streamsize>(image.size()));
    if (!out) {
      std::fprintf(stderr, "vellamor-pack: cannot write %s\n", tmp.c_str());
      std::remove(tmp.c_str());
      return 1;
    }
  }
  chmod(tmp.c_str(), st.st_mode & 07777);
  if (std::rename(tmp.c_str(), argv[1]) != 0) {
    std::remove(tmp.c_str());
    return 1;
  }
  return 0;
}
