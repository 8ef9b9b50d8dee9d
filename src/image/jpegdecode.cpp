// JPEG through libjpeg-turbo (accurate integer IDCT, fancy upsampling), row by row.
//
// libjpeg reports errors by longjmp. The decoder is driven from a function that calls setjmp and
// owns no C++ objects; its state lives in a context object of the caller, which also releases
// the library's structures, so no destructor is ever skipped. The callbacks below hold no C++
// objects either when they raise an error.
//
// A file of several scans (progressive) keeps every DCT coefficient of the picture until its
// last scan is read: two bytes per sample. Those arrays are ours: up to a limit they stay in
// memory, beyond it they live in a temporary file with a window of rows in memory, so a large
// picture costs disk, not memory. A file too short to hold even one bit per block for the first
// scan is refused before anything is allocated.
#include "image/decoders.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

#include "image/decode.h"
#include "util/basics.h"

namespace vellamor {

namespace {

// A progressive file may hold any number of scans, each of which walks the whole picture; real
// files have about ten. More than this is a denial of service, not a picture.
constexpr int kMaxJpegScans = 500;
// The rows of one coefficient array held in memory while the rest is in the file: this many
// bytes, at most a quarter of what all arrays may keep in memory.
constexpr std::size_t kCoefficientWindow = 4u << 20;
// Arrays a decompression asks for (one per component, at most 10).
constexpr std::size_t kMaxArrays = 16;

// One coefficient array: all its rows in memory, or a window of them over a part of the file.
struct CoefficientArray {
  JDIMENSION blocksPerRow = 0;
  JDIMENSION rows = 0;
  JDIMENSION maxAccess = 0;
  std::size_t rowBytes = 0;
  JDIMENSION rowsInMemory = 0;
  JDIMENSION first = 0; // the first row held
  bool dirty = false;
  std::uint64_t fileOffset = 0;
  std::unique_ptr<JBLOCK[]> blocks;
  std::unique_ptr<JBLOCKROW[]> rowPointers;
};

struct JpegContext {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr err{};
  jpeg_progress_mgr progress{};
  jpeg_source_mgr source{};
  ImageSource* input = nullptr;
  std::jmp_buf jump{};
  bool created = false;
  bool damaged = false; // data was missing where pixels needed it, or is corrupt
  bool endless = false; // the data ended without the end-of-image mark
  std::vector<std::uint8_t> cmykRow;
  std::vector<std::unique_ptr<CoefficientArray>> arrays;
  int swapFd = -1; // the temporary file of large arrays
  void (*realizeSampleArrays)(j_common_ptr) = nullptr;

  JpegContext() { arrays.reserve(kMaxArrays); }
  ~JpegContext() {
    if (created) jpeg_destroy_decompress(&cinfo);
    if (swapFd >= 0) ::close(swapFd);
  }
};

JpegContext* JpegOwner(j_common_ptr cinfo) {
  return static_cast<JpegContext*>(cinfo->client_data);
}

[[noreturn]] void JpegErrorExit(j_common_ptr cinfo) {
  std::longjmp(JpegOwner(cinfo)->jump, 1);
}

[[noreturn]] void Fail(j_common_ptr cinfo, int code) {
  cinfo->err->msg_code = code;
  JpegErrorExit(cinfo);
}

void JpegEmitMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return; // trace messages
  switch (cinfo->err->msg_code) {
  case JWRN_JPEG_EOF:
    JpegOwner(cinfo)->endless = true;
    break;
  case JWRN_HIT_MARKER:
  case JWRN_HUFF_BAD_CODE:
  case JWRN_MUST_RESYNC:
    JpegOwner(cinfo)->damaged = true;
    break;
  default:
    break; // harmless oddities such as extraneous bytes between markers
  }
}

void JpegOutputMessage(j_common_ptr) {}

void JpegProgress(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  const auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number > kMaxJpegScans) JpegErrorExit(cinfo);
}

// --- The data source: the ImageSource piece by piece; at its end a made-up end-of-image mark,
// as libjpeg's own sources do.

void SourceInit(j_decompress_ptr) {}

boolean SourceFill(j_decompress_ptr cinfo) {
  static const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};
  JpegContext* c = JpegOwner(reinterpret_cast<j_common_ptr>(cinfo));
  const std::uint8_t* data = nullptr;
  std::size_t n = 0;
  if (c->input->Next(data, n)) {
    c->source.next_input_byte = data;
    c->source.bytes_in_buffer = n;
    return TRUE;
  }
  WARNMS(cinfo, JWRN_JPEG_EOF);
  c->source.next_input_byte = kEndOfImage;
  c->source.bytes_in_buffer = 2;
  return TRUE;
}

void SourceSkip(j_decompress_ptr cinfo, long count) {
  jpeg_source_mgr& s = JpegOwner(reinterpret_cast<j_common_ptr>(cinfo))->source;
  if (count <= 0) return;
  while (count > static_cast<long>(s.bytes_in_buffer)) {
    count -= static_cast<long>(s.bytes_in_buffer);
    SourceFill(cinfo);
  }
  s.next_input_byte += count;
  s.bytes_in_buffer -= static_cast<std::size_t>(count);
}

void SourceTerm(j_decompress_ptr) {}

// --- Coefficient arrays

bool ReadWriteAll(int fd, bool write, std::uint8_t* data, std::size_t n, std::uint64_t offset) {
  while (n > 0) {
    const ssize_t done = write ? ::pwrite(fd, data, n, static_cast<off_t>(offset))
                               : ::pread(fd, data, n, static_cast<off_t>(offset));
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    data += done;
    n -= static_cast<std::size_t>(done);
    offset += static_cast<std::uint64_t>(done);
  }
  return true;
}

// A temporary file that no name leads to; -1 when none can be made.
int OpenSwapFile() {
  std::string folder = GetTempFolder();
  if (folder.empty()) folder = "/tmp/";
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  std::string name = folder + "vellamor-jpeg-XXXXXX";
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(name.c_str());
  return fd;
}

jvirt_barray_ptr RequestArray(j_common_ptr cinfo, int pool, boolean, JDIMENSION blocksPerRow,
                              JDIMENSION rows, JDIMENSION maxAccess) {
  JpegContext* c = JpegOwner(cinfo);
  if (pool != JPOOL_IMAGE) Fail(cinfo, JERR_BAD_POOL_ID);
  if (c->arrays.size() == c->arrays.capacity() || blocksPerRow == 0 || rows == 0)
    Fail(cinfo, JERR_BAD_VIRTUAL_ACCESS);
  auto* a = new (std::nothrow) CoefficientArray;
  if (a == nullptr) Fail(cinfo, JERR_OUT_OF_MEMORY);
  a->blocksPerRow = blocksPerRow;
  a->rows = rows;
  a->maxAccess = std::min(maxAccess, rows);
  a->rowBytes = static_cast<std::size_t>(blocksPerRow) * sizeof(JBLOCK);
  c->arrays.emplace_back(a); // within the reserved capacity: no allocation
  return reinterpret_cast<jvirt_barray_ptr>(a);
}

// Every array gets its memory (zeros, which is what the decoder expects of unread rows); when
// they are large together, a window each over a part of the temporary file (sized at once, so
// its unwritten parts read as zeros).
void RealizeArrays(j_common_ptr cinfo) {
  JpegContext* c = JpegOwner(cinfo);
  c->realizeSampleArrays(cinfo);
  std::uint64_t total = 0;
  for (const auto& a : c->arrays)
    total += static_cast<std::uint64_t>(a->rowBytes) * a->rows;
  const bool swap = total > GdiPlus().coefficientBytes;
  if (swap) {
    c->swapFd = OpenSwapFile();
    if (c->swapFd < 0) Fail(cinfo, JERR_TFILE_CREATE);
    if (::ftruncate(c->swapFd, static_cast<off_t>(total)) != 0) Fail(cinfo, JERR_TFILE_WRITE);
  }
  std::uint64_t offset = 0;
  for (const auto& a : c->arrays) {
    a->rowsInMemory = a->rows;
    if (swap) {
      const std::size_t bytes = static_cast<std::size_t>(
          std::min<std::uint64_t>(kCoefficientWindow, GdiPlus().coefficientBytes / 4));
      const auto window = static_cast<JDIMENSION>(
          std::max<std::size_t>(1, std::min<std::size_t>(bytes / a->rowBytes, a->rows)));
      a->rowsInMemory = std::max(a->maxAccess, window);
    }
    a->fileOffset = offset;
    offset += static_cast<std::uint64_t>(a->rowBytes) * a->rows;
    const std::size_t blocks = static_cast<std::size_t>(a->rowsInMemory) * a->blocksPerRow;
    a->blocks.reset(new (std::nothrow) JBLOCK[blocks]());
    a->rowPointers.reset(new (std::nothrow) JBLOCKROW[a->rowsInMemory]);
    if (!a->blocks || !a->rowPointers) Fail(cinfo, JERR_OUT_OF_MEMORY);
    for (JDIMENSION r = 0; r < a->rowsInMemory; ++r)
      a->rowPointers[r] = a->blocks.get() + static_cast<std::size_t>(r) * a->blocksPerRow;
  }
}

// Moves the window of a so that it holds rows [start, start + count): the rows held are written
// back when changed, and the new ones read. False on an I/O error.
bool MoveWindow(int fd, CoefficientArray& a, JDIMENSION start, JDIMENSION count) {
  auto* bytes = reinterpret_cast<std::uint8_t*>(a.blocks.get());
  const auto rowsAt = [&](JDIMENSION first) { return std::min(a.rowsInMemory, a.rows - first); };
  if (a.dirty && !ReadWriteAll(fd, true, bytes, rowsAt(a.first) * a.rowBytes,
                               a.fileOffset + std::uint64_t{a.first} * a.rowBytes))
    return false;
  a.dirty = false;
  // Forwards the window starts at start; backwards it ends at start + count.
  JDIMENSION first = start;
  if (start < a.first) first = start + count > a.rowsInMemory ? start + count - a.rowsInMemory : 0;
  first = std::min(first, a.rows - a.rowsInMemory);
  a.first = first;
  return ReadWriteAll(fd, false, bytes, rowsAt(first) * a.rowBytes,
                      a.fileOffset + std::uint64_t{first} * a.rowBytes);
}

JBLOCKARRAY AccessArray(j_common_ptr cinfo, jvirt_barray_ptr array, JDIMENSION start,
                        JDIMENSION count, boolean writable) {
  JpegContext* c = JpegOwner(cinfo);
  auto* a = reinterpret_cast<CoefficientArray*>(array);
  if (!a->blocks || count > a->maxAccess || start > a->rows || count > a->rows - start)
    Fail(cinfo, JERR_BAD_VIRTUAL_ACCESS);
  if (start < a->first || start + count > a->first + a->rowsInMemory) {
    if (!MoveWindow(c->swapFd, *a, start, count)) Fail(cinfo, JERR_TFILE_READ);
  }
  if (writable) a->dirty = true;
  return a->rowPointers.get() + (start - a->first);
}

// --- Decoding

// Adobe writes CMYK and YCCK JPEGs with inverted values (255 = no ink); others store ink.
void CmykRowToBgr(const std::uint8_t* cmyk, std::uint8_t* out, std::int32_t width, bool inverted) {
  for (std::int32_t x = 0; x < width; ++x, cmyk += 4, out += 3) {
    unsigned c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
    if (!inverted) {
      c = 255 - c;
      m = 255 - m;
      y = 255 - y;
      k = 255 - k;
    }
    out[0] = static_cast<std::uint8_t>((y * k + 127) / 255);
    out[1] = static_cast<std::uint8_t>((m * k + 127) / 255);
    out[2] = static_cast<std::uint8_t>((c * k + 127) / 255);
  }
}

// The 8 x 8 blocks of all components: the first scan of a multi-scan file codes at least one
// bit for each of them.
std::uint64_t BlockCount(const jpeg_decompress_struct& cinfo) {
  int maxH = 1;
  int maxV = 1;
  for (int i = 0; i < cinfo.num_components; ++i) {
    maxH = std::max(maxH, cinfo.comp_info[i].h_samp_factor);
    maxV = std::max(maxV, cinfo.comp_info[i].v_samp_factor);
  }
  std::uint64_t blocks = 0;
  for (int i = 0; i < cinfo.num_components; ++i) {
    const jpeg_component_info& comp = cinfo.comp_info[i];
    const std::uint64_t w =
        (std::uint64_t{cinfo.image_width} * comp.h_samp_factor + maxH - 1) / maxH;
    const std::uint64_t h =
        (std::uint64_t{cinfo.image_height} * comp.v_samp_factor + maxV - 1) / maxV;
    blocks += ((w + 7) / 8) * ((h + 7) / 8);
  }
  return blocks;
}

bool RunJpeg(JpegContext& c, PictureTarget& target) {
  jpeg_decompress_struct& cinfo = c.cinfo;
  cinfo.err = jpeg_std_error(&c.err);
  c.err.error_exit = JpegErrorExit;
  c.err.emit_message = JpegEmitMessage;
  c.err.output_message = JpegOutputMessage;
  cinfo.client_data = &c;
  if (setjmp(c.jump)) return false;

  jpeg_create_decompress(&cinfo);
  c.created = true;
  c.progress.progress_monitor = JpegProgress;
  cinfo.progress = &c.progress;
  c.realizeSampleArrays = cinfo.mem->realize_virt_arrays;
  cinfo.mem->request_virt_barray = RequestArray;
  cinfo.mem->realize_virt_arrays = RealizeArrays;
  cinfo.mem->access_virt_barray = AccessArray;
  c.source.init_source = SourceInit;
  c.source.fill_input_buffer = SourceFill;
  c.source.skip_input_data = SourceSkip;
  c.source.resync_to_restart = jpeg_resync_to_restart;
  c.source.term_source = SourceTerm;
  cinfo.src = &c.source;
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) return false;
  if (!ImageSizeAcceptable(cinfo.image_width, cinfo.image_height)) return false;
  // A multi-scan file is read whole before the first row: one that cannot hold its first scan
  // is given up before its coefficients are made.
  if (jpeg_has_multiple_scans(&cinfo) && c.input->Size() * 8 < BlockCount(cinfo)) return false;

  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
  cinfo.dct_method = JDCT_ISLOW;
  cinfo.do_fancy_upsampling = TRUE;
  jpeg_start_decompress(&cinfo);
  if (cinfo.output_components != (cmyk ? 4 : 3)) return false;
  // A file of several scans is read whole here; if it ends early, later scans are missing.
  if (c.damaged || (c.endless && jpeg_has_multiple_scans(&cinfo))) return false;

  const auto width = static_cast<std::int32_t>(cinfo.output_width);
  const auto height = static_cast<std::int32_t>(cinfo.output_height);
  if (!target.Begin(width, height)) return false;
  if (cmyk) c.cmykRow.resize(static_cast<std::size_t>(width) * 4);
  while (cinfo.output_scanline < cinfo.output_height) {
    const auto y = static_cast<std::int32_t>(cinfo.output_scanline);
    if (cmyk) {
      JSAMPROW row = c.cmykRow.data();
      if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) return false;
      CmykRowToBgr(c.cmykRow.data(), target.Row(y), width, cinfo.saw_Adobe_marker);
    } else {
      JSAMPROW rows[PictureTarget::kRowBatch];
      const JDIMENSION count = std::min<JDIMENSION>(PictureTarget::kRowBatch,
                                                    cinfo.output_height - cinfo.output_scanline);
      for (JDIMENSION i = 0; i < count; ++i)
        rows[i] = target.Row(y + static_cast<int>(i));
      if (jpeg_read_scanlines(&cinfo, rows, count) == 0) return false;
    }
    // Data that ran out while rows still need it: the rest would be grey, so give up now.
    if (c.damaged) return false;
    target.RowsDone(static_cast<std::int32_t>(cinfo.output_scanline));
  }
  // The rest of the file (trailing markers) is not needed. A single-scan picture whose data ran
  // out while rows still needed it is truncated (libjpeg then warns of a premature end of the
  // data segment); one that lacks only the end mark is complete.
  return !c.damaged;
}

} // namespace

bool DecodeJpeg(ImageSource& source, PictureTarget& target) {
  JpegContext c;
  c.input = &source;
  source.Seek(0);
  return RunJpeg(c, target);
}

} // namespace vellamor
