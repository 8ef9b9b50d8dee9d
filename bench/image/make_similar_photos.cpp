// Makes the similar-images benchmark folder: smooth random pictures (a random colour grid
// blended smoothly, with a little sensor-like noise) in four aspects, saved as JPEG at quality
// 82, and copies of some of them: 10 % re-saved at quality 60, 8 % at half size, 4 % brightened
// and saved as PNG. 200 files per subfolder.
//   bench_make_similar_photos FOLDER [COUNT] [SEED]   (COUNT 1850 by default)
// Not a Google Benchmark: a generator run by bench/image/similar_images.sh.

#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Pixels are stored row by row, three bytes per pixel in R, G, B order, so rgb holds w * h * 3
// bytes.
struct Picture {
  int w = 0;
  int h = 0;
  std::vector<std::uint8_t> rgb;
};

// Draws a (gx + 1) by (gy + 1) grid of random corner colours, then blends the four corners around
// each pixel with smoothstep weights and adds noise of -2 to 2. All draws come from rng in a fixed
// order, so the same seed always gives the same picture; main relies on this to remake an original
// for its copies.
Picture Smooth(int w, int h, std::mt19937& rng) {
  const int gx = 5 + static_cast<int>(rng() % 4);
  const int gy = 4 + static_cast<int>(rng() % 4);
  // One value per corner and channel: gx = 5 and gy = 4 give 6 * 5 * 3 = 90 values.
  std::vector<float> grid(static_cast<std::size_t>((gx + 1) * (gy + 1) * 3));
  for (float& v : grid)
    v = static_cast<float>(rng() % 256);
  Picture p{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 3)};
  // t * t * (3 - 2t) runs from 0 to 1 with zero slope at both ends, so cell borders show no
  // crease; t = 0.5 gives 0.5.
  const auto smooth = [](float t) { return t * t * (3 - 2 * t); };
  for (int y = 0; y < h; ++y) {
    // fy stays below gy, so y0 + 1 stays inside the grid: h = 1200, gy = 4 and y = 1199 give fy =
    // 3.997 and y0 = 3.
    const float fy = static_cast<float>(y) * gy / h;
    const int y0 = static_cast<int>(fy);
    const float ty = smooth(fy - y0);
    for (int x = 0; x < w; ++x) {
      const float fx = static_cast<float>(x) * gx / w;
      const int x0 = static_cast<int>(fx);
      const float tx = smooth(fx - x0);
      // A single draw per pixel is shared by all three channels and is taken before the channel
      // loop, which keeps the draw order fixed.
      const int noise = static_cast<int>(rng() % 5) - 2;
      for (int c = 0; c < 3; ++c) {
        const auto at = [&](int gxI, int gyI) {
          return grid[static_cast<std::size_t>((gyI * (gx + 1) + gxI) * 3 + c)];
        };
        const float top = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * tx;
        const float bottom = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * tx;
        // The blend lies in 0..255, but the noise can push it to -2 or 257, which the clamp below
        // catches.
        const int v = static_cast<int>(top + (bottom - top) * ty) + noise;
        p.rgb[(static_cast<std::size_t>(y) * w + x) * 3 + c] =
            static_cast<std::uint8_t>(std::clamp(v, 0, 255));
      }
    }
  }
  return p;
}

// Each output pixel is the rounded mean of a 2 by 2 block; an odd last row or column is dropped.
// (sum + 2) / 4 rounds: a sum of 5 gives 1 and a sum of 6 gives 2.
Picture Half(const Picture& p) {
  Picture q{p.w / 2, p.h / 2, {}};
  q.rgb.resize(static_cast<std::size_t>(q.w) * q.h * 3);
  for (int y = 0; y < q.h; ++y) {
    for (int x = 0; x < q.w; ++x) {
      for (int c = 0; c < 3; ++c) {
        const auto at = [&](int xx, int yy) {
          return p.rgb[(static_cast<std::size_t>(yy) * p.w + xx) * 3 + c];
        };
        const int sum = at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) +
                        at(2 * x + 1, 2 * y + 1);
        q.rgb[(static_cast<std::size_t>(y) * q.w + x) * 3 + c] =
            static_cast<std::uint8_t>((sum + 2) / 4);
      }
    }
  }
  return q;
}

Picture Brighter(const Picture& p) {
  Picture q = p;
  for (auto& v : q.rgb)
    v = static_cast<std::uint8_t>(std::min(255, v + 20));
  return q;
}

// Writes 8-bit RGB one scanline at a time. False comes only from a failed open or close; libjpeg's
// standard error manager ends the process on a fatal codec error.
bool SaveJpeg(const Picture& p, const std::string& path, int quality) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, out);
  cinfo.image_width = static_cast<JDIMENSION>(p.w);
  cinfo.image_height = static_cast<JDIMENSION>(p.h);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  // TRUE keeps the quantisation tables within baseline limits.
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    // JSAMPROW is not const, but compression only reads the row.
    JSAMPROW row = const_cast<JSAMPROW>(p.rgb.data() +
                                        static_cast<std::size_t>(cinfo.next_scanline) * p.w * 3);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return std::fclose(out) == 0;
}

// Uses libpng's simplified API; a row stride of 0 means rows packed at width * 3 bytes, with no
// colour map.
bool SavePng(const Picture& p, const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(p.w);
  image.height = static_cast<png_uint_32>(p.h);
  image.format = PNG_FORMAT_RGB;
  return png_image_write_to_file(&image, path.c_str(), 0, p.rgb.data(), 0, nullptr) != 0;
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FOLDER [COUNT] [SEED]\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  // With 1850 files: 185 resaved, 148 halved, 74 brightened and 1443 originals, which take the
  // first indices.
  const int count = argc > 2 ? std::atoi(argv[2]) : 1850;
  std::mt19937 rng(argc > 3 ? static_cast<unsigned>(std::atoi(argv[3])) : 1u);
  const int aspects[4][2] = {{1600, 1200}, {1200, 1600}, {1920, 1080}, {1280, 1280}};
  const int resaved = count * 10 / 100;
  const int halves = count * 8 / 100;
  const int brightened = count * 4 / 100;
  const int originals = count - resaved - halves - brightened;
  ::mkdir(folder.c_str(), 0755);
  long long bytes = 0;
  std::vector<unsigned> seeds; // of the originals, so that a copy can make its original again
  for (int i = 0; i < count; ++i) {
    // Copies go to other subfolders than their originals, with names of their own.
    const std::string sub = folder + "/" + std::to_string(i / 200);
    ::mkdir(sub.c_str(), 0755);
    char name[64];
    bool ok = false;
    if (i < originals) {
      // Keeping one seed per original lets each copy regenerate its source instead of holding the
      // pictures in memory.
      seeds.push_back(static_cast<unsigned>(rng()) ^ static_cast<unsigned>(i));
      std::mt19937 picture(seeds.back());
      const auto& a = aspects[i % 4];
      std::snprintf(name, sizeof name, "/IMG_%05d.jpg", i);
      ok = SaveJpeg(Smooth(a[0], a[1], picture), sub + name, 82);
    } else {
      // The copy of original (i * 7919) mod originals, made again from its seed.
      const int source = static_cast<int>((static_cast<long long>(i) * 7919) % originals);
      std::mt19937 picture(seeds[static_cast<std::size_t>(source)]);
      // The aspect follows the source index, so a copy keeps its original's size.
      const auto& a = aspects[source % 4];
      const Picture original = Smooth(a[0], a[1], picture);
      if (i < originals + resaved) {
        std::snprintf(name, sizeof name, "/copy_%05d.jpg", i);
        ok = SaveJpeg(original, sub + name, 60);
      } else if (i < originals + resaved + halves) {
        std::snprintf(name, sizeof name, "/small_%05d.jpg", i);
        ok = SaveJpeg(Half(original), sub + name, 85);
      } else {
        std::snprintf(name, sizeof name, "/bright_%05d.png", i);
        ok = SavePng(Brighter(original), sub + name);
      }
    }
    if (!ok) {
      std::fprintf(stderr, "cannot write %s%s\n", sub.c_str(), name);
      return 1;
    }
    struct stat st {};
    // If stat fails, the file is left out of the byte total but the run goes on.
    if (::stat((sub + name).c_str(), &st) == 0) bytes += st.st_size;
  }
  std::fprintf(stderr, "%d files (%d originals), %.1f MB in %s\n", count, originals, bytes / 1e6,
               folder.c_str());
  return 0;
}
