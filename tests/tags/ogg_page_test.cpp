// The Ogg page layer: checksum, header reading with its checks, page writing,
// packet framing and renumbering.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/memory_stream.h"
#include "tags/ogg_page.h"

namespace {

std::vector<uint8_t> Filled(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7);
  return v;
}

// Splits a byte run into its pages, checking each checksum on the way.
struct PageView {
  TOggHeader header;
  std::vector<uint8_t> data;
};
std::vector<PageView> Pages(const std::vector<uint8_t>& bytes) {
  TMemoryStream s{std::vector<uint8_t>(bytes)};
  std::vector<PageView> pages;
  TOggHeader h;
  while (ogg::ReadPageHeader(s, h)) {
    PageView p{h, std::vector<uint8_t>(static_cast<size_t>(h.DataSize()))};
    s.ReadBuffer(p.data.data(), static_cast<int64_t>(p.data.size()));
    EXPECT_EQ(ogg::PageChecksum(h, p.data), h.Checksum) << "page " << pages.size();
    pages.push_back(std::move(p));
  }
  EXPECT_EQ(s.Position(), s.Size()) << "bytes after the last complete page";
  return pages;
}

}  // namespace

TEST(OggPage, CrcMatchesTheUnreflectedPolynomialWithoutInversion) {
  const std::string check = "123456789";
  EXPECT_EQ(ogg::Crc({reinterpret_cast<const uint8_t*>(check.data()), check.size()}), 0x89A1897Fu);
  EXPECT_EQ(ogg::Crc({}), 0u);
  // Running the CRC over two pieces equals one pass.
  const auto data = Filled(1000, 3);
  const uint32_t split = ogg::CrcUpdate(ogg::CrcUpdate(0, data.data(), 400), data.data() + 400, 600);
  EXPECT_EQ(split, ogg::Crc(data));
}

// The checksum folds in eight bytes at a time: every length and starting
// offset around that step must give what the bit-by-bit definition gives.
TEST(OggPage, CrcEqualsTheBitwiseDefinitionAtEveryLengthAndOffset) {
  const auto bitwise = [](const uint8_t* data, size_t size) {
    uint32_t crc = 0;
    for (size_t i = 0; i < size; ++i) {
      crc ^= uint32_t{data[i]} << 24;
      for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
  };
  const auto data = Filled(100, 11);
  for (size_t offset = 0; offset < 8; ++offset) {
    for (size_t size = 0; offset + size <= 90; ++size) {
      ASSERT_EQ(ogg::CrcUpdate(0, data.data() + offset, size), bitwise(data.data() + offset, size))
          << "offset " << offset << ", size " << size;
    }
  }
}

// Pages written by other encoders carry checksums that ours must reproduce.
TEST(OggPage, ChecksumsOfCorpusPagesAreReproduced) {
  namespace fs = std::filesystem;
  int checked = 0;
  for (const char* name : {"taglib/test.ogg", "taglib/empty_flac.oga", "mutagen/example.opus"}) {
    const fs::path p = fs::path(VELLORO_CORPUS_DIR) / name;
    if (!fs::exists(p)) continue;
    std::ifstream in(p, std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto pages = Pages(bytes);
    EXPECT_GE(pages.size(), 2u) << name;
    checked += static_cast<int>(pages.size());
  }
  if (checked == 0) GTEST_SKIP() << "no corpus";
}

TEST(OggPage, HeaderRoundTripsThroughEncodeAndRead) {
  TOggHeader h;
  h.TypeFlag = ogg::kFirstPage | ogg::kLastPage;
  h.AbsolutePosition = -2;
  h.Serial = 0xA1B2C3D4;
  h.PageNumber = 0x01020304;
  h.Segments = 3;
  h.LacingValues[0] = 255;
  h.LacingValues[1] = 255;
  h.LacingValues[2] = 10;
  const auto data = Filled(520, 1);
  TMemoryStream s;
  ogg::WritePage(s, h, data);
  ASSERT_EQ(s.Size(), 27 + 3 + 520);
  const auto& b = s.Data();
  EXPECT_EQ(b[6], 0xFE);   // granule little-endian, signed
  EXPECT_EQ(b[13], 0xFF);
  EXPECT_EQ(b[14], 0xD4);  // serial little-endian
  EXPECT_EQ(b[18], 0x04);

  s.SetPosition(0);
  TOggHeader r;
  ASSERT_TRUE(ogg::ReadPageHeader(s, r));
  EXPECT_EQ(s.Position(), 30);
  EXPECT_EQ(r.AbsolutePosition, -2);
  EXPECT_EQ(r.Serial, h.Serial);
  EXPECT_EQ(r.PageNumber, h.PageNumber);
  EXPECT_EQ(r.Checksum, h.Checksum);
  EXPECT_EQ(r.DataSize(), 520);

  // RefreshPageChecksum agrees with WritePage and rejects a partial page.
  std::vector<uint8_t> copy = b;
  copy[22] = copy[23] = 0;
  ASSERT_TRUE(ogg::RefreshPageChecksum(copy));
  EXPECT_EQ(copy, b);
  copy.pop_back();
  EXPECT_FALSE(ogg::RefreshPageChecksum(copy));
}

TEST(OggPage, ReadingRefusesDamagedHeadersAndKeepsThePosition) {
  TOggHeader h;
  h.Segments = 1;
  h.LacingValues[0] = 100;
  TMemoryStream page;
  ogg::WritePage(page, h, Filled(100, 0));
  const auto good = page.Data();

  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"short fixed header", std::vector<uint8_t>(good.begin(), good.begin() + 20)});
  cases.push_back({"lacing missing", std::vector<uint8_t>(good.begin(), good.begin() + 27)});
  cases.push_back({"data shorter than the lacing claims", std::vector<uint8_t>(good.begin(), good.end() - 1)});
  auto badMarker = good;
  badMarker[3] = 'X';
  cases.push_back({"no OggS", badMarker});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TMemoryStream s{std::vector<uint8_t>(c.bytes)};
    TOggHeader r;
    EXPECT_FALSE(ogg::ReadPageHeader(s, r));
    EXPECT_EQ(s.Position(), 0);
  }
}

// Framing of one packet: full pages of 17 segments while more than 4335 bytes
// remain, then the rest closed by its terminating lacing value (0 when the
// rest is a multiple of 255).
TEST(OggPage, PacketFramingAndWrappedSize) {
  struct Case {
    size_t size;
    std::vector<int> segmentsPerPage;
    int lastLacing;
  };
  const Case cases[] = {
      {0, {1}, 0},          {1, {1}, 1},           {254, {1}, 254},       {255, {2}, 0},
      {510, {3}, 0},        {4334, {17}, 254},     {4335, {18}, 0},       {4336, {17, 1}, 1},
      {8670, {17, 18}, 0},  {9000, {17, 17, 2}, 75},
  };
  TOggHeader tmpl;
  tmpl.Serial = 77;
  tmpl.PageNumber = 9;
  tmpl.AbsolutePosition = 1234;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const auto packet = Filled(c.size, 5);
    TMemoryStream out;
    const int n = ogg::WritePacketPages(out, tmpl, packet, 1);
    EXPECT_EQ(n, static_cast<int>(c.segmentsPerPage.size()));
    EXPECT_EQ(out.Size(), ogg::WrappedPacketSize(static_cast<int64_t>(c.size)));
    const auto pages = Pages(out.Data());
    ASSERT_EQ(pages.size(), c.segmentsPerPage.size());
    std::vector<uint8_t> joined;
    for (size_t i = 0; i < pages.size(); ++i) {
      const auto& p = pages[i];
      EXPECT_EQ(p.header.Segments, c.segmentsPerPage[i]);
      EXPECT_EQ(p.header.PageNumber, i + 1);
      EXPECT_EQ(p.header.Serial, 77u);
      EXPECT_EQ(p.header.AbsolutePosition, 0);
      EXPECT_EQ(p.header.TypeFlag, i == 0 ? 0 : ogg::kContinuedPacket);
      joined.insert(joined.end(), p.data.begin(), p.data.end());
    }
    EXPECT_EQ(pages.back().header.LacingValues[pages.back().header.Segments - 1], c.lastLacing);
    EXPECT_EQ(joined, packet);
  }
}

TEST(OggPage, StreamReaderStepsOverPagesAndRenumbers) {
  TOggHeader tmpl;
  tmpl.Serial = 5;
  TMemoryStream file;
  for (uint32_t i = 0; i < 4; ++i) ogg::WritePacketPages(file, tmpl, Filled(100 + i, static_cast<uint8_t>(i)), 40 + i);

  file.SetPosition(0);
  TOGGStream reader(file);
  EXPECT_EQ(reader.FirstOGGHeader.PageNumber, 40u);
  EXPECT_EQ(file.Position(), 0);
  TMemoryStream data;
  ASSERT_TRUE(reader.GetPageData(3, data));
  EXPECT_EQ(data.Data(), Filled(102, 2));
  TOggHeader h;
  ASSERT_TRUE(reader.GetNextPageHeader(h));
  EXPECT_EQ(h.PageNumber, 43u);
  EXPECT_FALSE(reader.GetNextPageHeader(h));

  // Renumbering in place keeps every byte but the numbers and checksums.
  file.SetPosition(0);
  TOGGStream again(file);
  ASSERT_TRUE(again.ReNumberPages(0, -1, file));
  const auto pages = Pages(file.Data());
  ASSERT_EQ(pages.size(), 4u);
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(pages[i].header.PageNumber, i);
    EXPECT_EQ(pages[i].data, Filled(100 + i, static_cast<uint8_t>(i)));
  }

  // Into another stream, stopping after a given number.
  file.SetPosition(0);
  TOGGStream third(file);
  TMemoryStream copy;
  ASSERT_TRUE(third.ReNumberPages(7, 8, copy));
  const auto two = Pages(copy.Data());
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[1].header.PageNumber, 8u);
}

// Renumbering gives a sound page a matching checksum and a damaged one a
// checksum that still fails, even when the failing value it carried happens
// to be the right checksum for its new number.
TEST(OggPage, RenumberingKeepsADamagedPageDamaged) {
  TOggHeader tmpl;
  tmpl.Serial = 9;
  TMemoryStream sound;
  for (uint32_t i = 0; i < 3; ++i) ogg::WritePacketPages(sound, tmpl, Filled(60 + i, static_cast<uint8_t>(i)), 10 + i);
  const std::vector<uint8_t> original = sound.Data();
  const size_t second = 27 + 1 + 60;  // offset of the second page
  const size_t secondSize = 27 + 1 + 61;

  // A bit flipped in the data of the second page.
  std::vector<uint8_t> flipped = original;
  flipped[second + 28 + 5] ^= 0x01;
  // The second page carrying, for its number 11, the checksum it would have
  // as number 1: wrong now, right after renumbering from 0.
  std::vector<uint8_t> coincidence = original;
  {
    std::vector<uint8_t> page(original.begin() + second, original.begin() + second + secondSize);
    page[18] = 1;
    ASSERT_TRUE(ogg::RefreshPageChecksum(page));
    std::copy(page.begin() + 22, page.begin() + 26, coincidence.begin() + second + 22);
  }
  struct Case {
    const char* what;
    const std::vector<uint8_t>* file;
    bool secondValid;
  };
  for (const Case& c : {Case{"sound", &original, true}, Case{"flipped bit", &flipped, false},
                        Case{"stored value right for the new number", &coincidence, false}}) {
    SCOPED_TRACE(c.what);
    TMemoryStream in{std::vector<uint8_t>(*c.file)};
    TOGGStream reader(in);
    TMemoryStream out;
    ASSERT_TRUE(reader.ReNumberPages(0, -1, out));
    TMemoryStream s{std::vector<uint8_t>(out.Data())};
    TOggHeader h;
    for (uint32_t i = 0; i < 3; ++i) {
      ASSERT_TRUE(ogg::ReadPageHeader(s, h));
      std::vector<uint8_t> data(static_cast<size_t>(h.DataSize()));
      s.ReadBuffer(data.data(), static_cast<int64_t>(data.size()));
      EXPECT_EQ(h.PageNumber, i);
      EXPECT_EQ(ogg::PageChecksum(h, data) == h.Checksum, i != 1 || c.secondValid) << "page " << i;
    }
  }
}
