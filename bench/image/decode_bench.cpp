// Image decoding speed. Two modes:
//   bench_decode_bench --decode FILE...   decodes each file once (for hyperfine against djpeg,
//                                          see decode_hyperfine.sh); exit 1 when one fails
//   bench_decode_bench [benchmark flags]   Google Benchmark over pictures made in memory
#include "image/bmpreader.h"
#include "image/decode.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

// A 4000 x 3000 picture with smooth gradients and some texture, as RGB samples.
std::vector<std::uint8_t> MakePhotoSamples(int width, int height) {
  // The width is cast to size_t before multiplying, so the product is computed in size_t; three
  // bytes per pixel.
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
  unsigned noise = 12345;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      noise = noise * 1103515245u + 12345u;
      // Each step of the generator gives an offset n from -8 to 7, taken from bits 16 to 19.
      const int n = static_cast<int>((noise >> 16) & 15) - 8;
      std::uint8_t* p = rgb.data() + (static_cast<std::size_t>(y) * width + x) * 3;
      // Red follows x and green follows y. The clamp keeps values in a byte after noise: at x = 0
      // with n = -8, the result is 0.
      p[0] = static_cast<std::uint8_t>(std::clamp(x * 255 / width + n, 0, 255));
      p[1] = static_cast<std::uint8_t>(std::clamp(y * 255 / height + n, 0, 255));
      p[2] = static_cast<std::uint8_t>(std::clamp(((x ^ y) & 255) / 2 + 64 + n, 0, 255));
    }
  }
  return rgb;
}

std::string EncodeJpeg(const std::vector<std::uint8_t>& rgb, int width, int height) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // libjpeg allocates buffer and sets size itself. The result is copied out before the struct is
  // destroyed and the buffer freed.
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    // Each row points straight into rgb. The const_cast only satisfies libjpeg's non-const row
    // type, since compression reads input rows.
    JSAMPROW row = const_cast<JSAMPLE*>(rgb.data() +
                                        static_cast<std::size_t>(cinfo.next_scanline) * width * 3);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  std::string out(reinterpret_cast<char*>(buffer), size);
  jpeg_destroy_compress(&cinfo);
  std::free(buffer);
  return out;
}

std::string EncodeBmp24(const std::vector<std::uint8_t>& rgb, int width, int height) {
  // Rows are padded to a multiple of four bytes: width 5 gives 15 bytes, padded to 16, while 4000
  // gives 12,000, already aligned.
  const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
  // A 54-byte header (14-byte file header plus 40-byte info header) is followed by the rows, all
  // zero-filled.
  std::string out(54 + stride * height, '\0');
  // Stores v as four little-endian bytes starting at at.
  auto put = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
      out[at + i] = static_cast<char>(v >> (8 * i));
  };
  out[0] = 'B';
  out[1] = 'M';
  put(2, static_cast<std::uint32_t>(out.size()));
  put(10, 54);
  put(14, 40);
  put(18, static_cast<std::uint32_t>(width));
  // A positive height makes the rows bottom-up, so the first source row is written last.
  put(22, static_cast<std::uint32_t>(height));
  // Planes is 1 and bits per pixel is 24. The compression field stays 0 from the zero fill.
  out[26] = 1;
  out[28] = 24;
  for (int y = 0; y < height; ++y) {
    char* row = out.data() + 54 + stride * (height - 1 - y);
    const std::uint8_t* src = rgb.data() + static_cast<std::size_t>(y) * width * 3;
    for (int x = 0; x < width; ++x) {
      // Samples are stored in blue, green, red order.
      row[x * 3] = static_cast<char>(src[x * 3 + 2]);
      row[x * 3 + 1] = static_cast<char>(src[x * 3 + 1]);
      row[x * 3 + 2] = static_cast<char>(src[x * 3]);
    }
  }
  return out;
}

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

// Built once as a static, so all three benchmarks share the same 36,000,000 samples and none times
// their making.
const std::vector<std::uint8_t>& Photo() {
  static const std::vector<std::uint8_t> photo = MakePhotoSamples(kWidth, kHeight);
  return photo;
}

void BM_DecodeJpeg12MP(benchmark::State& state) {
  // Encoding happens before the loop, so only decoding is timed.
  const std::string jpeg = EncodeJpeg(Photo(), kWidth, kHeight);
  for (auto _ : state) {
    auto b = vellamor::DecodeImageBuffer(reinterpret_cast<const std::uint8_t*>(jpeg.data()),
                                         jpeg.size());
    if (b == nullptr) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(b);
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_DecodeJpeg12MP)->Unit(benchmark::kMillisecond);

// The reference: libjpeg decoding the same data with the same settings into one reused row
// (what djpeg does before writing), so the cost of keeping the whole picture shows.
void BM_LibjpegRowByRow12MP(benchmark::State& state) {
  const std::string jpeg = EncodeJpeg(Photo(), kWidth, kHeight);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(kWidth) * 3);
  for (auto _ : state) {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
    jpeg_read_header(&cinfo, TRUE);
    // Asks for BGR samples and the accurate integer DCT.
    cinfo.out_color_space = JCS_EXT_BGR;
    cinfo.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&cinfo);
    while (cinfo.output_scanline < cinfo.output_height) {
      JSAMPROW p = row.data();
      // The same row buffer is reused for every scanline, so memory stays at one row.
      jpeg_read_scanlines(&cinfo, &p, 1);
    }
    // Each iteration creates, finishes and destroys the decompressor, so libjpeg's setup is timed
    // too.
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    benchmark::DoNotOptimize(row.data());
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_LibjpegRowByRow12MP)->Unit(benchmark::kMillisecond);

void BM_ReadBmp12MP(benchmark::State& state) {
  const std::string bmp = EncodeBmp24(Photo(), kWidth, kHeight);
  for (auto _ : state) {
    auto b = vellamor::ReadBmp(reinterpret_cast<const std::uint8_t*>(bmp.data()), bmp.size());
    if (b == nullptr) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(b);
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_ReadBmp12MP)->Unit(benchmark::kMillisecond);

// Keeps going after a failure, reports each one on stderr, and returns 1 if any file failed.
int DecodeFiles(int count, char** paths) {
  int failed = 0;
  for (int i = 0; i < count; ++i) {
    if (vellamor::LoadImageAsBitmap(paths[i]) != nullptr) continue;
    std::fprintf(stderr, "cannot decode %s\n", paths[i]);
    ++failed;
  }
  return failed == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
  // --decode only counts as the first argument. Everything after it is taken as paths and never
  // parsed as benchmark flags.
  if (argc >= 2 && std::strcmp(argv[1], "--decode") == 0) return DecodeFiles(argc - 2, argv + 2);
  benchmark::Initialize(&argc, argv);
  // Stops with 1 on unknown flags instead of running every benchmark.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
