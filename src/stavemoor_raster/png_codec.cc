#include "stavemoor/raster/png_codec.h"

#include <fmt/format.h>
#include <openssl/evp.h>
#include <png.h>

#include <cstring>
#include <vector>

namespace stavemoor::raster {
namespace {

static_assert(sizeof(Rgb) == 3, "a canvas row is packed RGB bytes");

// A picture larger than this is refused before anything is allocated.
constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 26;

std::unexpected<std::string> png_error(const png_image& image, std::string_view what) {
  return std::unexpected(
      fmt::format("{}: {}", what, image.message[0] != '\0' ? image.message : "libpng failed"));
}

}  // namespace

RasterResult<std::string> encode_png(const Canvas& canvas) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(canvas.width());
  image.height = static_cast<png_uint_32>(canvas.height());
  image.format = PNG_FORMAT_RGB;
  const void* rows = canvas.pixels().data();
  // Written once into room for the largest PNG of the image: asking libpng
  // for the exact size first compresses the whole picture twice.
  png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
  std::string out;
  bool written = false;
  out.resize_and_overwrite(size, [&](char* room, std::size_t) {
    written = png_image_write_to_memory(&image, room, &size, 0, rows, 0, nullptr) != 0;
    return written ? static_cast<std::size_t>(size) : std::size_t{0};
  });
  if (!written) return png_error(image, "encode PNG");
  // Drawn pictures are kept (serve caches tiles by their size): not the
  // room for the worst case, which is about the raw image's.
  out.shrink_to_fit();
  return out;
}

RasterResult<Canvas> decode_png(std::span<const std::uint8_t> bytes) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
    return png_error(image, "decode PNG");
  if (std::uint64_t{image.width} * image.height > kMaxPixels) {
    png_image_free(&image);
    return std::unexpected(
        fmt::format("decode PNG: {} x {} pixels is too large", image.width, image.height));
  }
  image.format = PNG_FORMAT_RGB;
  Canvas canvas(static_cast<int>(image.width), static_cast<int>(image.height), Rgb{});
  const png_color black{0, 0, 0};
  if (!png_image_finish_read(&image, &black, canvas.pixels().data(), 0, nullptr))
    return png_error(image, "decode PNG");
  return canvas;
}

std::string base64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

RasterResult<std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0 || text.size() > (std::size_t{1} << 30))
    return std::unexpected("base64 text is not whole groups of four");
  std::string out(text.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (n < 0) return std::unexpected("not base64 text");
  // The decoder counts the padding as zero bytes.
  std::size_t size = static_cast<std::size_t>(n);
  for (std::size_t i = text.size(); i > 0 && text[i - 1] == '=' && size > 0; --i) --size;
  out.resize(size);
  return out;
}

}  // namespace stavemoor::raster
