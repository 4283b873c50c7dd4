/*
 * Converts canvases to and from PNG through libpng's simplified API, and bytes to and from base64
 * through OpenSSL, in memory; write_whole_file puts finished bytes on disk. Failures come back as
 * Error values.
 */
#include "stavemoor-cli/png_codec.h"

#include <fmt/format.h>
#include <openssl/evp.h>
#include <png.h>

#include <cstring>
#include <vector>

#include "scenery-bake/output_file.h"

namespace stavemoor::tools {
namespace {

// libpng works on the pixel buffer directly as three bytes a pixel, so padding in Rgb would shift
// the pixels after the first.
static_assert(sizeof(Rgb) == 3, "a canvas row is packed RGB bytes");

// A picture larger than this is refused before anything is allocated.
constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 26;

Error png_error(const png_image& image, std::string_view what) {
  return Error(image.message[0] != '\0' ? std::string(image.message) : "libpng failed")
      .context(std::string(what));
}

}  // namespace

Result<std::string> encode_png(const Canvas& canvas) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(canvas.width());
  image.height = static_cast<png_uint_32>(canvas.height());
  image.format = PNG_FORMAT_RGB;
  const void* rows = canvas.pixels().data();
  png_alloc_size_t size = 0;
  // This first pass only measures the size; the second writes. A row stride of 0 means tightly
  // packed rows.
  if (!png_image_write_get_memory_size(image, size, 0, rows, 0, nullptr))
    return std::unexpected(png_error(image, "encode PNG"));
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, rows, 0, nullptr))
    return std::unexpected(png_error(image, "encode PNG"));
  out.resize(size);
  return out;
}

Result<Canvas> decode_png(std::span<const std::uint8_t> bytes) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
    return std::unexpected(png_error(image, "decode PNG"));
  // The header alone gives the dimensions. The product is taken in 64 bits because 65536 x 65536
  // would wrap to 0 in 32 and pass the limit.
  if (std::uint64_t{image.width} * image.height > kMaxPixels) {
    // After a successful begin, libpng holds state that this early return must release;
    // png_image_finish_read releases it by itself.
    png_image_free(&image);
    return std::unexpected(Error(fmt::format("decode PNG: {} x {} pixels is too large",
                                             image.width, image.height)));
  }
  image.format = PNG_FORMAT_RGB;
  Canvas canvas(static_cast<int>(image.width), static_cast<int>(image.height), Rgb{});
  const png_color black{0, 0, 0};
  if (!png_image_finish_read(&image, &black, canvas.pixels().data(), 0, nullptr))
    return std::unexpected(png_error(image, "decode PNG"));
  return canvas;
}

Result<void> write_whole_file(const std::string& path, std::string_view bytes) {
  // Written under a temporary name and renamed into place, as the bake writes.
  auto file = ReplacingFile::create(path);
  if (!file) return std::unexpected(std::move(file).error().context(fmt::format("write {}", path)));
  if (auto written = write_all(file->fd(), bytes); !written)
    return std::unexpected(std::move(written).error().context(fmt::format("write {}", path)));
  // Comes last, so a failed write returns before the rename into place.
  if (auto committed = file->commit(); !committed)
    return std::unexpected(std::move(committed).error().context(fmt::format("write {}", path)));
  return {};
}

std::string base64(std::string_view bytes) {
  // Each started group of three bytes becomes four characters, plus one for the NUL that
  // EVP_EncodeBlock appends: 4 bytes need 9, and the resize below keeps 8.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

Result<std::string> base64_decode(std::string_view text) {
  // The upper bound keeps the length within the int that EVP_DecodeBlock takes.
  if (text.size() % 4 != 0 || text.size() > (std::size_t{1} << 30))
    return std::unexpected(Error("base64 text is not whole groups of four"));
  std::string out(text.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (n < 0) return std::unexpected(Error("not base64 text"));
  // The decoder counts the padding as zero bytes.
  std::size_t size = static_cast<std::size_t>(n);
  // "TQ==" decodes to 3 bytes, two of them from padding; two steps back leave the single byte "M".
  for (std::size_t i = text.size(); i > 0 && text[i - 1] == '=' && size > 0; --i) --size;
  out.resize(size);
  return out;
}

}  // namespace stavemoor::tools
