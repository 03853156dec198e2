// The ID3v2 container: reading every version, writing back byte for byte,
// the in-place/rewrite decision, result codes, unsynchronisation,
// compression, hostile sizes, and the MPEG information behind the tag.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <new>

#include <gtest/gtest.h>

#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/memory_stream.h"
#include "tags/id3v2_tag.h"
#include "tests/support/id3v2_builder.h"
#include "tests/support/mpeg_fixtures.h"

// Records the largest single allocation, so that tests can show that a
// hostile size never turns into a huge buffer.
namespace {
// Atomic because operator new can be called from any thread of the process. It holds a maximum,
// not a sum, so a thousand 1 KB buffers still read as 1 KB. A test sets it to 0 just before the
// call it measures and reads it right after, before other work can raise it.
std::atomic<size_t> gLargestAllocation{0};
// The size is recorded before malloc is tried, so a huge request that fails still shows up in the
// gauge. That matters because the tests ask what was requested, not what the system granted.
void* TrackedAlloc(size_t n) {
  size_t seen = gLargestAllocation.load(std::memory_order_relaxed);
  // A failed exchange loads the current value into seen, so the loop condition is checked again
  // with fresh data. If seen was 100, n is 500 and another thread stores 800 in between, the
  // exchange fails, seen becomes 800 and the loop ends without lowering the maximum.
  while (n > seen && !gLargestAllocation.compare_exchange_weak(seen, n, std::memory_order_relaxed)) {
  }
  // malloc(0) may return null, which would be mistaken here for a lack of memory. Asking for one
  // byte gives a zero-size new the non-null pointer that the language demands.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
}  // namespace

// Replacement operators must sit at global scope with external linkage, which is why they stand
// outside the unnamed namespace. They take over for the whole program, so what the library under
// test requests through plain new is counted as well. The overloads for over-aligned types are not
// replaced here and so pass by the gauge.
void* operator new(size_t n) { return TrackedAlloc(n); }
void* operator new[](size_t n) { return TrackedAlloc(n); }
// Memory from TrackedAlloc comes from malloc, so each delete form has to hand it to free.
// Replacing new without delete would mix two allocators.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
// The sized forms are what a compiler may call when it knows the type. The size is ignored, as
// free finds the block's extent itself.
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
// The library asks for buffers without exceptions too (std::stable_sort's
// temporary buffer); they must come from the same heap as the rest.
void* operator new(size_t n, const std::nothrow_t&) noexcept {
  // A nothrow new reports failure with null. The bad_alloc from TrackedAlloc must be caught here,
  // since an exception leaving a noexcept function ends the program.
  try {
    return TrackedAlloc(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](size_t n, const std::nothrow_t& tag) noexcept { return operator new(n, tag); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using testsupport::Bytes;
using testsupport::Concat;
using testsupport::Latin1Text;
using testsupport::Pattern;
using testsupport::TID3v2Builder;
using testsupport::ToBytes;

// Returns the stored bytes of a frame, with an empty result for a null pointer. A frame that is
// missing therefore shows up as a failed comparison and not as a crash; tests that must tell a
// missing frame from an empty one check the pointer or the list first.
Bytes Content(TID3v2Frame* frame) {
  if (!frame) return {};
  return frame->Stream.Data();
}

// Cuts out at most count bytes and clips at the end of the data: ten bytes, from 8, count 4 gives
// two bytes. Capping with the remaining length avoids adding from and count, which would wrap for
// the default count of npos.
Bytes Slice(const Bytes& data, size_t from, size_t count = std::string::npos) {
  if (from >= data.size()) return {};
  const size_t n = std::min(count, data.size() - from);
  return Bytes(data.begin() + static_cast<std::ptrdiff_t>(from), data.begin() + static_cast<std::ptrdiff_t>(from + n));
}

// 128 kbit/s, 44.1 kHz MPEG-1 layer III frames.
uint32_t CbrHeader() { return MakeMPEGHeader(MPEGHeaderFields{}); }
// Most file tests put this behind the tag, both to give the loader audio to recognise and to have
// known bytes that a save must carry over unchanged.
Bytes CbrAudio(size_t frames) { return MakeMPEGFrames(CbrHeader(), frames); }

// compressBound gives the worst-case size for one-shot compression, so the buffer is large enough
// even for data that does not shrink. compress2 then overwrites size with the real length, and the
// vector is cut to it.
Bytes ZlibCompress(const Bytes& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  Bytes out(size);
  EXPECT_EQ(compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 9), Z_OK);
  out.resize(size);
  return out;
}

// The stream lives only for this call. Whatever a test checks on the tag afterwards must already
// be held by the tag itself, which sets these loads apart from the ones by file name, where a
// large picture can stay in the file.
int LoadBytes(TID3v2Tag& tag, const Bytes& bytes) {
  TMemoryStream stream{Bytes(bytes)};
  return tag.LoadFromStream(stream, true);
}

// An ID is four bytes without a terminator, so strnlen is bounded by 4. An ID of three letters
// ends at its zero byte and comes out as three characters; a space as the fourth byte would stay
// in the string.
std::vector<std::string> IDs(const TID3v2Frames& list) {
  std::vector<std::string> ids;
  for (const auto& f : list.Frames) ids.emplace_back(f->ID.data(), strnlen(f->ID.data(), 4));
  return ids;
}

// On failure the caller gets a zeroed structure and the test is marked as failed, but it goes on
// running.
struct stat StatOf(const std::string& fileName) {
  struct stat st {};
  EXPECT_EQ(stat(fileName.c_str(), &st), 0);
  return st;
}

// ---------------------------------------------------------------------------
// Small helpers of the format

TEST(ID3v2Helpers, SynchsafeIntegers) {
  // Each byte of a synchsafe integer carries seven bits, so its top bit stays clear. The table
  // runs from 0 to 0x0FFFFFFF, the largest value that fits in four such bytes (28 bits).
  struct Case {
    uint32_t value;
    Bytes coded;
  };
  // 127 fills the last byte and 128 carries into the next one. 10000 is 78 * 128 + 16, which gives
  // 0x4E and 0x10.
  const Case cases[] = {
      {0, {0, 0, 0, 0}},
      {127, {0, 0, 0, 0x7F}},
      {128, {0, 0, 1, 0}},
      {10000, {0, 0, 0x4E, 0x10}},
      {0x0FFFFFFF, {0x7F, 0x7F, 0x7F, 0x7F}},
  };
  for (const Case& c : cases) {
    uint8_t out[4];
    id3v2::EncodeSynchsafe(c.value, out, 4);
    EXPECT_EQ(Bytes(out, out + 4), c.coded) << c.value;
    EXPECT_EQ(id3v2::DecodeSynchsafe(c.coded.data(), 4), c.value);
  }
  // The top bit of each byte is ignored when decoding.
  const uint8_t dirty[4] = {0x80, 0x80, 0x81, 0x80};
  // Masked to seven bits the bytes are 0, 0, 1 and 0, so the value is 1 * 128.
  EXPECT_EQ(id3v2::DecodeSynchsafe(dirty, 4), 128u);
}

TEST(ID3v2Helpers, FrameIdValidity) {
  // Validity depends on the version: a three-letter name padded with a zero is right for version 2
  // and wrong for 3 and 4. Lower case, a space, an empty name and a byte above 0x7F are refused.
  struct Case {
    const char* id;
    int version;
    bool valid;
  };
  const Case cases[] = {{"TIT2", 3, true}, {"TIT2", 4, true}, {"TT2", 2, true}, {"TT2", 3, false},
                        {"tit2", 3, false}, {"TI 2", 3, false}, {"", 3, false},   {"ABC\xFF", 4, false}};
  for (const Case& c : cases) EXPECT_EQ(id3v2::IsValidFrameID(MakeFrameID(c.id), c.version), c.valid) << c.id;
  // Short frame names are filled up with a zero byte, short language codes with a space. The two
  // paddings differ, so the helpers cannot stand in for each other.
  EXPECT_EQ(MakeFrameID("TT2"), (TFrameID{'T', 'T', '2', 0}));
  EXPECT_EQ(MakeLanguageID("de"), (TLanguageID{'d', 'e', ' '}));
}

TEST(ID3v2Helpers, Unsynchronisation) {
  // Each pair is checked in both directions: applying gives the stored form and removing gives the
  // plain one back.
  struct Case {
    Bytes plain;
    Bytes stored;
  };
  // A zero goes in behind 0xFF when the next byte is 0x00 or at least 0x20, or when nothing
  // follows. 0xFF 0x1F stays as it is and 0xFF 0x20 does not. In FF FF FB each 0xFF gets its own
  // zero, as the second 0xFF is a follower and a start at once.
  const Case cases[] = {
      {{0xFF, 0x00}, {0xFF, 0x00, 0x00}},
      {{0xFF, 0xE0}, {0xFF, 0x00, 0xE0}},
      {{0xFF, 0x1F}, {0xFF, 0x1F}},
      {{0xFF, 0x20}, {0xFF, 0x00, 0x20}},
      {{0xFF, 0xFF, 0xFB}, {0xFF, 0x00, 0xFF, 0x00, 0xFB}},
      {{0x01, 0xFF}, {0x01, 0xFF, 0x00}},  // a trailing 0xFF is protected too
      {{}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(id3v2::ApplyUnsynchronisation(c.plain), c.stored);
    EXPECT_EQ(id3v2::RemoveUnsynchronisation(c.stored), c.plain);
  }
  // Removal drops only the first zero behind 0xFF.
  EXPECT_EQ(id3v2::RemoveUnsynchronisation(Bytes{0xFF, 0x00, 0x00, 0xFF, 0x00, 0xFF}), (Bytes{0xFF, 0x00, 0xFF, 0xFF}));

  // The work is done in blocks: a 0xFF that ends one block and the 0x00 that
  // starts the next still belong together.
  for (size_t border : {size_t{61440}, size_t{30720}}) {
    // The pair sits exactly across the border: 0xFF is the last byte of one half and 0x00 the
    // first of the next. Code that forgets the previous byte between blocks would keep that zero,
    // and the result would be one byte longer than plain.
    Bytes stored(border * 2, 0x11);
    stored[border - 1] = 0xFF;
    stored[border] = 0x00;
    Bytes plain = stored;
    plain.erase(plain.begin() + static_cast<std::ptrdiff_t>(border));
    EXPECT_EQ(id3v2::RemoveUnsynchronisation(stored), plain) << border;
    // The same border for the other direction. The filler 0x11 needs no protection and 0xF0 needs
    // it under both schemes, so the library's output and the independent helper of the tests must
    // agree byte for byte.
    Bytes raw(border * 2, 0x11);
    raw[border - 1] = 0xFF;
    raw[border] = 0xF0;
    EXPECT_EQ(id3v2::ApplyUnsynchronisation(raw), testsupport::Unsynchronise(raw)) << border;
  }
  // Unsynchronised by the plain scheme (only 0xE0 and above after 0xFF) the
  // data reads back the same, and our stricter output leaves no false sync.
  const Bytes big = Pattern(200000, 7);
  // Random-like data of 200000 bytes runs through several blocks. Removal has to undo both the
  // test helper's scheme and the library's stricter one, because tags by other writers use the
  // former.
  EXPECT_EQ(id3v2::RemoveUnsynchronisation(testsupport::Unsynchronise(big)), big);
  const Bytes applied = id3v2::ApplyUnsynchronisation(big);
  EXPECT_EQ(id3v2::RemoveUnsynchronisation(applied), big);
  // Looks at each 0xFF that has a byte behind it. The bound is written as i + 1 < size so that an
  // empty result would not wrap. ASSERT stops at the first offence instead of printing one line
  // for each.
  for (size_t i = 0; i + 1 < applied.size(); ++i) {
    if (applied[i] == 0xFF) {
      ASSERT_TRUE(applied[i + 1] == 0x00 || applied[i + 1] < 0x20) << i;
    }
  }
}

// ---------------------------------------------------------------------------
// Frame list

TEST(ID3v2FrameList, AddFindCountAndDelete) {
  // AddFrame returns the index of the new frame, and AddFrameEx the frame itself. The list grows
  // to TIT2, APIC, TPE1, APIC, CHAP and CTOC at indexes 0 to 5; the checks below count on this
  // order.
  TID3v2Tag tag;
  EXPECT_EQ(tag.AddFrame("TIT2"), 0);
  EXPECT_EQ(tag.AddFrame("APIC"), 1);
  EXPECT_EQ(tag.AddFrame("TPE1"), 2);
  EXPECT_EQ(tag.AddFrame("APIC"), 3);
  TID3v2Frame* chap = tag.AddFrameEx("CHAP");
  // The ID decides which class is created: CHAP and CTOC get types that hold a list of their own,
  // and a text frame does not. The embedded list has to know the tag at the top through Root.
  auto* asChap = dynamic_cast<TID3v2FrameCHAP*>(chap);
  ASSERT_NE(asChap, nullptr);
  EXPECT_EQ(asChap->SubFrames->Root, &tag);
  EXPECT_NE(dynamic_cast<TID3v2FrameCTOC*>(tag.AddFrameEx("CTOC")), nullptr);
  EXPECT_EQ(dynamic_cast<TID3v2FrameWithSubFrames*>(tag.Frame(0)), nullptr);

  EXPECT_EQ(tag.FrameExists("APIC"), 1);
  EXPECT_EQ(tag.FrameExists("apic"), -1);  // exact bytes
  EXPECT_EQ(tag.FrameExists("TALB"), -1);
  EXPECT_EQ(tag.FrameTypeCount("APIC"), 2);
  EXPECT_EQ(tag.CoverArtCount(), 2);
  // Translates from picture number to list index. The pictures stand at 1 and 3, so picture 1 is
  // frame 3, and picture 2 does not exist and gives -1.
  EXPECT_EQ(tag.GetFrameIndexOfCoverArtIndex(1), 3);
  EXPECT_EQ(tag.GetFrameIndexOfCoverArtIndex(2), -1);
  EXPECT_EQ(chap->Index(), 4);

  // Six frames are in the list, so 6 is the first index past the end. It and a negative index are
  // refused without a change to the list.
  EXPECT_FALSE(tag.DeleteFrame(6));
  EXPECT_FALSE(tag.DeleteFrame(-1));
  EXPECT_TRUE(tag.DeleteFrame("TIT2"));
  tag.DeleteAllCoverArts();
  EXPECT_EQ(IDs(tag), (std::vector<std::string>{"TPE1", "CHAP", "CTOC"}));
  // A frame can take itself out through its parent list. The pointer chap refers to this very
  // frame and must not be used from here on.
  tag.Frame(1)->Delete();
  EXPECT_EQ(IDs(tag), (std::vector<std::string>{"TPE1", "CTOC"}));
  tag.DeleteAllFrames();
  EXPECT_EQ(tag.FrameCount(), 0);
}

// Pictures are found through an index that is built once per change of the
// list; after every kind of change it must give what a scan of the frames
// gives.
TEST(ID3v2FrameList, PictureIndexFollowsEveryChangeOfTheList) {
  // The plain truth for comparison: walks all frames and notes where an APIC stands, without
  // touching the index under test.
  const auto scan = [](const TID3v2Frames& list) {
    std::vector<int> found;
    for (int i = 0; i < list.FrameCount(); ++i) {
      if (list.Frame(i)->IDIs("APIC")) found.push_back(i);
    }
    return found;
  };
  // Collects the same positions through the index alone. The query one past the last picture must
  // give -1, which would catch an index left too long after a deletion.
  const auto indexed = [](const TID3v2Frames& list) {
    std::vector<int> found;
    for (int n = 0; n < list.CoverArtCount(); ++n) found.push_back(list.GetFrameIndexOfCoverArtIndex(n));
    EXPECT_EQ(list.GetFrameIndexOfCoverArtIndex(list.CoverArtCount()), -1);
    return found;
  };
  // APIC content in order: text encoding 0, the MIME type with its zero, picture type 3, an empty
  // description (a lone zero) and 20 bytes of data.
  const Bytes picture = Concat({{0}, ToBytes("image/png"), {0, 3, 0}, Pattern(20)});
  TID3v2Builder builder(3);
  builder.Frame("TIT2", Latin1Text("T")).Frame("APIC", picture).Frame("TSIZ", Latin1Text("1"));
  builder.Frame("APIC", picture).Frame("TPE1", Latin1Text("A")).Frame("APIC", picture);
  TID3v2Tag tag;
  ASSERT_EQ(LoadBytes(tag, builder.Build()), id3v2result::Success);
  TID3v2Tag other;
  // The steps run in this order on one tag, and each starts from what the step before left behind.
  // Moving or removing one changes what the later ones meet, for example whether an APIC exists
  // for Assign to copy from.
  const struct {
    const char* what;
    std::function<void()> change;
  } steps[] = {
      {"loaded", [] {}},
      {"a picture added", [&] { tag.AddFrame("APIC"); }},
      {"another frame added", [&] { tag.AddFrame("TALB"); }},
      {"a frame in front deleted", [&] { tag.DeleteFrame(0); }},
      {"a picture deleted", [&] { tag.DeleteFrame(tag.GetFrameIndexOfCoverArtIndex(1)); }},
      {"the first picture deleted by ID", [&] { tag.DeleteFrame("APIC"); }},
      {"a frame made a picture by Assign", [&] { tag.Frame(0)->Assign(*tag.Frame(tag.FrameExists("APIC"))); }},
      {"a picture made a frame by Assign", [&] { tag.Frame(tag.FrameExists("APIC"))->Assign(*tag.Frame(1)); }},
      {"frames dropped on the way to 2.4", [&] {
         tag.WriteVersion = sfid3v24;
         TMemoryStream out;
         tag.SaveToStream(out, false);
       }},
      {"a direct change, announced", [&] {
         // Writing to ID directly bypasses the list's methods and leaves the frame count as it
         // was. The caller has to report it with FramesChanged, or the index could go on answering
         // from the old IDs.
         tag.Frame(0)->ID = MakeFrameID("APIC");
         tag.FramesChanged();
       }},
      {"a direct removal, unannounced", [&] { tag.Frames.erase(tag.Frames.begin()); }},
      {"a direct addition, unannounced", [&] {
         // The vector is changed behind the list's back, and no FramesChanged follows. The next
         // query has to cope with this by itself; here the number of frames differs from before.
         tag.Frames.insert(tag.Frames.begin(), std::make_unique<TID3v2Frame>(&tag));
         tag.Frames.front()->ID = MakeFrameID("APIC");
       }},
      {"frames assigned", [&] {
         other.AddFrame("APIC");
         other.AddFrame("TIT2");
         other.AddFrame("APIC");
         tag.AssignFrames(other);
       }},
      {"every picture deleted", [&] { tag.DeleteAllCoverArts(); }},
      {"a picture of version 2.2 converted on loading", [&] {
         // Version 2.2 names the picture format with three letters where later versions have a
         // MIME string. Loading turns the frame into an APIC, so the index must count it although
         // no APIC was stored.
         const Bytes pic = Concat({{0}, ToBytes("PNG"), {3, 0}, Pattern(10)});
         // ASSERT_EQ returns only from this lambda, so after a failure here the loop still
         // compares index and scan for the step.
         ASSERT_EQ(LoadBytes(tag, TID3v2Builder(2).Frame("TT2", Latin1Text("T")).Frame("PIC", pic).Build()),
                   id3v2result::Success);
       }},
      {"every frame deleted", [&] { tag.DeleteAllFrames(); }},
  };
  // The index is queried after each step, so it is built before the next change. Without that, a
  // stale index could not show.
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    EXPECT_EQ(indexed(tag), scan(tag));
    EXPECT_EQ(tag.CoverArtCount(), static_cast<int>(scan(tag).size()));
  }
}

TEST(ID3v2FrameList, FullFrameSizeCountsTheExtraHeaderBytesOfTheVersion) {
  // The result counts the content and the extra fields between frame header and content, not the
  // ten header bytes: a plain frame of 100 bytes gives 100.
  struct Case {
    int version;
    bool compressed, encrypted, grouped, dataLength;
    uint32_t expected;
  };
  // Version 3 adds 4 for compression and 1 each for encryption and grouping. Version 4 ties the 4
  // bytes to the data length indicator and not to compression, so all four flags give 100 + 4 + 1
  // + 1 = 106. Version 2 frames have no flags and stay at 100 whatever is set.
  const Case cases[] = {
      {3, false, false, false, false, 100}, {3, true, false, false, true, 104}, {3, false, true, true, false, 102},
      {3, false, false, false, true, 100},  // version 3 stores a length only for compressed frames
      {4, false, false, false, true, 104},  {4, true, true, true, true, 106},   {2, true, true, true, true, 100},
  };
  for (const Case& c : cases) {
    TID3v2Tag tag;
    // A tag built by hand takes its layout from MajorVersion, so it is set before the size is
    // asked for.
    tag.MajorVersion = static_cast<uint8_t>(c.version);
    TID3v2Frame* f = tag.AddFrameEx("TIT2");
    f->Stream.Assign(Pattern(100));
    f->Compressed = c.compressed;
    f->Encrypted = c.encrypted;
    f->GroupingIdentity = c.grouped;
    f->DataLengthIndicator = c.dataLength;
    EXPECT_EQ(tag.FullFrameSize(0), c.expected) << c.version << c.compressed << c.encrypted << c.grouped << c.dataLength;
  }
}

TEST(ID3v2FrameList, AssignCopiesFramesHeaderAndSubFrames) {
  // The source has one text frame and one chapter with an embedded frame, so that a copy which
  // stops at the first level would be noticed. Header fields such as PaddingToWrite must come
  // along as well.
  TID3v2Tag source;
  source.MajorVersion = 4;
  source.PaddingToWrite = 77;
  TID3v2Frame* f = source.AddFrameEx("TIT2");
  f->Stream.Assign(Latin1Text("Title"));
  f->TagAlterPreservation = true;
  f->AlreadyParsed = true;
  auto* chap = dynamic_cast<TID3v2FrameWithSubFrames*>(source.AddFrameEx("CHAP"));
  chap->SubFrames->AddFrameEx("TIT2")->Stream.Assign(Latin1Text("Chapter"));

  TID3v2Tag copy;
  copy.Assign(source);
  EXPECT_EQ(copy.MajorVersion, 4);
  EXPECT_EQ(copy.PaddingToWrite, 77u);
  ASSERT_EQ(IDs(copy), (std::vector<std::string>{"TIT2", "CHAP"}));
  EXPECT_EQ(Content(copy.Frame(0)), Latin1Text("Title"));
  EXPECT_TRUE(copy.Frame(0)->TagAlterPreservation);
  // Each copied frame has to point to its new list. Left on the source, it would refer to a list
  // it does not belong to and that may be destroyed before the copy.
  EXPECT_EQ(copy.Frame(0)->Parent, &copy);
  auto* copiedChap = dynamic_cast<TID3v2FrameWithSubFrames*>(copy.Frame(1));
  ASSERT_NE(copiedChap, nullptr);
  ASSERT_EQ(copiedChap->SubFrames->FrameCount(), 1);
  EXPECT_EQ(Content(copiedChap->SubFrames->Frame(0)), Latin1Text("Chapter"));
  // The copy is independent of its source.
  f->Stream.Assign(Latin1Text("Changed"));
  EXPECT_EQ(Content(copy.Frame(0)), Latin1Text("Title"));

  // Resets the mark on the copy's frames, which lets a caller run its own pass over the frames
  // again.
  copy.ReSetAlreadyParsedState();
  EXPECT_FALSE(copy.Frame(0)->AlreadyParsed);
}

// ---------------------------------------------------------------------------
// Reading

struct VersionCase {
  // The version under test and the names its frames are stored under; version 2 uses three
  // letters.
  uint8_t version;
  const char* titleID;
  const char* artistID;
};

// Has no state of its own and exists to carry the parameter, so one test body runs for the three
// versions.
class ID3v2ReadVersion : public ::testing::TestWithParam<VersionCase> {};

TEST_P(ID3v2ReadVersion, ReadsHeaderAndFrames) {
  const VersionCase& c = GetParam();
  // The second argument of the builder is the revision byte, checked below as MinorVersion. The 50
  // bytes of padding make sure that they count towards Size.
  const Bytes tagBytes = TID3v2Builder(c.version, 1)
                             .Frame(c.titleID, Latin1Text("Title"))
                             .Frame(c.artistID, Latin1Text("Artist"))
                             .Padding(50)
                             .Build();
  TID3v2Tag tag;
  ASSERT_EQ(LoadBytes(tag, Concat({tagBytes, CbrAudio(3)})), id3v2result::Success);
  EXPECT_TRUE(tag.Loaded);
  EXPECT_FALSE(tag.Error());
  EXPECT_EQ(tag.MajorVersion, c.version);
  EXPECT_EQ(tag.MinorVersion, 1);
  // Size is the whole tag including its ten-byte header and the padding, so it is also the offset
  // of the first byte behind the tag.
  EXPECT_EQ(tag.Size, tagBytes.size());
  EXPECT_EQ(tag.Position(), 0);
  // Version-2 frames come with their version-3 names.
  EXPECT_EQ(IDs(tag), (std::vector<std::string>{"TIT2", "TPE1"}));
  EXPECT_EQ(Content(tag.Frame(0)), Latin1Text("Title"));
  EXPECT_EQ(Content(tag.Frame(1)), Latin1Text("Artist"));
  EXPECT_EQ(tag.SourceFileType(), sftMPEG);
}

INSTANTIATE_TEST_SUITE_P(Versions, ID3v2ReadVersion,
                         ::testing::Values(VersionCase{2, "TT2", "TP1"}, VersionCase{3, "TIT2", "TPE1"},
                                           VersionCase{4, "TIT2", "TPE1"}),
                         [](const ::testing::TestParamInfo<VersionCase>& info) {
                           // Test names may hold only letters, digits and underscores and must
                           // differ within the suite; this gives v2_2, v2_3 and v2_4.
                           return "v2_" + std::to_string(info.param.version);
                         });

TEST(ID3v2Read, EveryVersion2IdGetsItsVersion3Name) {
  // One row for each three-letter name and the four-letter name that loading must give it. IPL
  // goes to TIPL, which is also the name that IPLS takes on the way to 2.4 further below.
  const std::pair<const char*, const char*> table[] = {
      {"BUF", "RBUF"}, {"CNT", "PCNT"}, {"COM", "COMM"}, {"CRA", "AENC"}, {"ETC", "ETCO"}, {"EQU", "EQUA"},
      {"GEO", "GEOB"}, {"GP1", "GRP1"}, {"IPL", "TIPL"}, {"LNK", "LINK"}, {"MCI", "MCDI"}, {"MLL", "MLLT"},
      {"MVI", "MVIN"}, {"MVN", "MVNM"}, {"POP", "POPM"}, {"REV", "RVRB"}, {"RVA", "RVAD"}, {"SLT", "SYLT"},
      {"STC", "SYTC"}, {"TAL", "TALB"}, {"TBP", "TBPM"}, {"TCM", "TCOM"}, {"TCO", "TCON"}, {"TCP", "TCMP"},
      {"TCR", "TCOP"}, {"TDA", "TDAT"}, {"TDY", "TDLY"}, {"TEN", "TENC"}, {"TFT", "TFLT"}, {"TIM", "TIME"},
      {"TKE", "TKEY"}, {"TLA", "TLAN"}, {"TLE", "TLEN"}, {"TMT", "TMED"}, {"TOA", "TOPE"}, {"TOF", "TOFN"},
      {"TOL", "TOLY"}, {"TOR", "TORY"}, {"TOT", "TOAL"}, {"TP1", "TPE1"}, {"TP2", "TPE2"}, {"TP3", "TPE3"},
      {"TP4", "TPE4"}, {"TPA", "TPOS"}, {"TPB", "TPUB"}, {"TRC", "TSRC"}, {"TRD", "TRDA"}, {"TRK", "TRCK"},
      {"TRN", "TRSN"}, {"TRO", "TRSO"}, {"TS2", "TSO2"}, {"TSA", "TSOA"}, {"TSC", "TSOC"}, {"TSI", "TSIZ"},
      {"TSP", "TSOP"}, {"TSS", "TSSE"}, {"TST", "TSOT"}, {"TT1", "TIT1"}, {"TT2", "TIT2"}, {"TT3", "TIT3"},
      {"TXT", "TEXT"}, {"TXX", "TXXX"}, {"TYE", "TYER"}, {"UFI", "UFID"}, {"ULT", "USLT"}, {"WAF", "WOAF"},
      {"WAR", "WOAR"}, {"WAS", "WOAS"}, {"WCM", "WCOM"}, {"WCP", "WCOP"}, {"WPB", "WPUB"}, {"WXX", "WXXX"},
  };  // PIC is checked with its content below
  // One tag holds all the frames, so the order of IDs after loading is checked too. Each frame
  // gets two bytes of content because frames without content are left out by a save.
  TID3v2Builder builder(2);
  std::vector<std::string> expected;
  for (const auto& [from, to] : table) {
    builder.Frame(from, Bytes{0x00, 'x'});
    expected.emplace_back(to);
  }
  builder.Frame("ZZZ", Bytes{0x00, 'y'});  // unknown: kept, never written
  expected.emplace_back("ZZZ");
  TID3v2Tag tag;
  ASSERT_EQ(LoadBytes(tag, builder.Build()), id3v2result::Success);
  EXPECT_EQ(IDs(tag), expected);
  // An unknown name is not padded with an invented letter: its fourth byte stays zero, which marks
  // it as no valid version 3 ID.
  EXPECT_EQ(tag.Frame(tag.FrameCount() - 1)->ID[3], 0);

  TMemoryStream out;
  ASSERT_EQ(tag.SaveToStream(out, false), id3v2result::Success);
  TID3v2Tag reread;
  ASSERT_EQ(reread.LoadFromStream(out, false), id3v2result::Success);
  // ZZZ was the last entry, and it is the one frame that the saved tag must lack. The converted
  // names all have to come back.
  expected.pop_back();
  EXPECT_EQ(IDs(reread), expected);
}

TEST(ID3v2Read, Version2PictureBecomesApicAndIsSavedAsVersion3Or4) {
  // Begins with the bytes of a JPEG file, which also puts 0xFF values into the data, and goes on
  // with 300 patterned bytes.
  const Bytes picture = Concat({Bytes{0xFF, 0xD8, 0xFF, 0xE0}, Pattern(300)});
  // The 2.2 layout: encoding, three letters of format, picture type 3, the description with its
  // zero, then the picture. It has to become an APIC with image/jpeg.
  const Bytes pic = Concat({Bytes{0x00}, ToBytes("JPG"), Bytes{0x03}, ToBytes("Cover"), Bytes{0x00}, picture});
  const Bytes v2 = TID3v2Builder(2).Frame("TT2", Latin1Text("T")).Frame("PIC", pic).Build();

  for (TID3v2SaveVersion writeVersion : {sfid3v2NoChange, sfid3v23, sfid3v24}) {
    TID3v2Tag tag;
    tag.WriteVersion = writeVersion;
    ASSERT_EQ(LoadBytes(tag, v2), id3v2result::Success);
    EXPECT_EQ(tag.MajorVersion, 2);  // until saved
    ASSERT_EQ(IDs(tag), (std::vector<std::string>{"TIT2", "APIC"}));
    const Bytes apic = Content(tag.Frame(1));
    const std::string text(apic.begin(), apic.end());
    EXPECT_NE(text.find("image/jpeg"), std::string::npos);
    // The picture must form the tail of the converted content. Should the content be shorter than
    // the picture, the subtraction wraps to a huge offset and Slice returns nothing, so the check
    // fails cleanly.
    EXPECT_EQ(Slice(apic, apic.size() - picture.size()), picture);

    TMemoryStream out;
    ASSERT_EQ(tag.SaveToStream(out, true), id3v2result::Success);
    // Byte 3 of a tag, right behind "ID3", is the major version. With no change requested a 2.2
    // tag still comes out as 2.3, since 2.2 itself is not written. The save also moves
    // MajorVersion on to what was written.
    const uint8_t written = out.Data()[3];
    EXPECT_EQ(written, writeVersion == sfid3v24 ? 4 : 3);
    EXPECT_EQ(tag.MajorVersion, written);
    TID3v2Tag reread;
    ASSERT_EQ(reread.LoadFromStream(out, false), id3v2result::Success);
    EXPECT_EQ(IDs(reread), (std::vector<std::string>{"TIT2", "APIC"}));
    EXPECT_EQ(Content(reread.Frame(1)), apic);
  }
}

TEST(ID3v2Read, Version4FlagsDecodeOneBitEach) {
  // One flag word, the extra bytes that belong to it, and the six booleans expected after loading.
  struct Case {
    uint16_t flags;
    Bytes extra;
    bool tap, fap, ro, group, enc, dli;
  };
  // Each row sets one bit, so a mix-up of two flags fails in both rows. The last three flags bring
  // bytes between frame header and content: a group number, an encryption method and a four-byte
  // length. "abcd" with its encoding byte is 5 bytes long, hence the 5.
  const Case cases[] = {
      {0x4000, {}, true, false, false, false, false, false},
      {0x2000, {}, false, true, false, false, false, false},
      {0x1000, {}, false, false, true, false, false, false},
      {0x0040, {0x42}, false, false, false, true, false, false},
      {0x0004, {0x80}, false, false, false, false, true, false},
      {0x0001, testsupport::Synchsafe(5), false, false, false, false, false, true},
  };
  for (const Case& c : cases) {
    const Bytes bytes = TID3v2Builder(4).Frame("TIT2", Latin1Text("abcd"), c.flags, c.extra).Build();
    TID3v2Tag tag;
    ASSERT_EQ(LoadBytes(tag, bytes), id3v2result::Success);
    TID3v2Frame* f = tag.Frame(0);
    ASSERT_NE(f, nullptr) << c.flags;
    EXPECT_EQ(f->TagAlterPreservation, c.tap) << c.flags;
    EXPECT_EQ(f->FileAlterPreservation, c.fap) << c.flags;
    EXPECT_EQ(f->ReadOnly, c.ro) << c.flags;
    EXPECT_EQ(f->GroupingIdentity, c.group) << c.flags;
    EXPECT_EQ(f->Encrypted, c.enc) << c.flags;
    EXPECT_EQ(f->DataLengthIndicator, c.dli) << c.flags;
    EXPECT_FALSE(f->Compressed);
    // The extra bytes must be taken off the front of the content. If they were left in, the
    // grouped frame would begin with 0x42.
    EXPECT_EQ(Content(f), Latin1Text("abcd")) << c.flags;
    if (c.group) {
      EXPECT_EQ(f->GroupIdentifier, 0x42);
    }
    if (c.enc) {
      EXPECT_EQ(f->EncryptionMethod, 0x80);
    }
    if (c.dli) {
      EXPECT_EQ(f->DataLengthIndicatorValue, 5u);
    }
  }
}

TEST(ID3v2Read, ZeroSizeFramesAreKeptButNeverWrittenAndZerosEndTheFrames) {
  // TIT2 has no content, TPE1 has two bytes, and four zeros follow where the next frame header
  // would begin. TALB behind the zeros is well formed, which shows that reading stops at the zeros
  // and does not search on.
  const Bytes bytes = TID3v2Builder(3)
                          .Frame("TIT2", {})
                          .Frame("TPE1", Latin1Text("x"))
                          .Raw({0, 0, 0, 0})
                          .Frame("TALB", Latin1Text("never read"))
                          .Build();
  TID3v2Tag tag;
  ASSERT_EQ(LoadBytes(tag, bytes), id3v2result::Success);
  EXPECT_FALSE(tag.Error());
  EXPECT_EQ(IDs(tag), (std::vector<std::string>{"TIT2", "TPE1"}));
  // Ten bytes of tag header, ten of TPE1's header and its two of content. The empty TIT2 adds
  // nothing, not even its header, because a save leaves it out. CalculateTotalFramesSize below
  // counts content alone and gives 2.
  EXPECT_EQ(tag.CalculateTagSize(0), 10u + 10u + 2u);
  EXPECT_EQ(tag.CalculateTotalFramesSize(), 2u);

  TMemoryStream out;
  ASSERT_EQ(tag.SaveToStream(out, false), id3v2result::Success);
  // A tag written to an empty stream gets 4096 bytes of padding; many expected results below rest
  // on that default.
  EXPECT_EQ(out.Data(), TID3v2Builder(3).Frame("TPE1", Latin1Text("x")).Padding(4096).Build());
}

TEST(ID3v2Read, PicturesAreSkippedWhenNotWanted) {
  for (uint8_t version : {2, 3, 4}) {
    const char* picture = version == 2 ? "PIC" : "APIC";
    // The content is in the 2.2 layout for all three versions, which does no harm because with
    // ParseCoverArts off it is not looked at.
    const Bytes bytes = TID3v2Builder(version)
                            .Frame(picture, Concat({Bytes{0}, ToBytes("PNG"), Bytes{3, 0}, Pattern(5000)}))
                            .Frame(version == 2 ? "TT2" : "TIT2", Latin1Text("T"))
                            .Build();
    TID3v2Tag tag;
    tag.ParseCoverArts = false;
    ASSERT_EQ(LoadBytes(tag, bytes), id3v2result::Success);
    // The picture keeps its place in the list, and the title behind it is found, so the loader
    // steps over the content by its declared size. The cast to int is needed because a uint8_t
    // would print as a character.
    ASSERT_EQ(IDs(tag), (std::vector<std::string>{"APIC", "TIT2"})) << int{version};
    EXPECT_TRUE(Content(tag.Frame(0)).empty());
    EXPECT_EQ(Content(tag.Frame(1)), Latin1Text("T"));
  }
}

struct ExtendedHeaderCase {
  // The name is for messages; the other fields are the tag to load, the value expected in
  // ExtendedHeader afterwards and the IDs that should be found.
  const char* name;
  Bytes tag;
  bool extendedHeaderAfterLoad;
  std::vector<std::string> frames;
};

TEST(ID3v2Read, ExtendedHeaders) {
  // Body gives the frames without the tag header, ready to be placed behind a hand-written
  // extended header.
  const Bytes title = TID3v2Builder(3).Frame("TIT2", Latin1Text("T")).Body();
  const Bytes title4 = TID3v2Builder(4).Frame("TIT2", Latin1Text("T")).Body();
  // The two versions count differently. In version 3 the size leaves out its own four bytes, so 6
  // means two flag bytes and four of padding size. In version 4 it includes them, so 6 is four
  // size bytes, a count and a flag byte. Where the flag is set but a frame follows at once, the
  // frame is read and the flag cleared.
  const ExtendedHeaderCase cases[] = {
      {"v3 plain", TID3v2Builder(3).HeaderFlags(0x40).Raw({0, 0, 0, 6, 0, 0, 0, 0, 0, 0}).Raw(title).Build(), true,
       {"TIT2"}},
      {"v3 with CRC",
       TID3v2Builder(3).HeaderFlags(0x40).Raw({0, 0, 0, 10, 0x80, 0, 0, 0, 0, 0, 1, 2, 3, 4}).Raw(title).Build(),
       true,
       {"TIT2"}},
      {"v3 flag without header", TID3v2Builder(3).HeaderFlags(0x40).Raw(title).Build(), false, {"TIT2"}},
      {"v4 plain", TID3v2Builder(4).HeaderFlags(0x40).Raw({0, 0, 0, 6, 1, 0}).Raw(title4).Build(), true, {"TIT2"}},
      {"v4 CRC and restrictions",
       TID3v2Builder(4).HeaderFlags(0x40).Raw({0, 0, 0, 12, 1, 0x30, 5, 1, 2, 3, 4, 0x77}).Raw(title4).Build(), true,
       {"TIT2"}},
      {"v4 flag without header", TID3v2Builder(4).HeaderFlags(0x40).Raw(title4).Build(), false, {"TIT2"}},
      // Sizes that do not fit into the tag: no frames, but a clean result.
      {"v3 oversized", TID3v2Builder(3).HeaderFlags(0x40).Raw({0x7F, 0xFF, 0xFF, 0xFF, 0, 0}).Raw(title).Build(),
       true,
       {}},
      {"v4 oversized", TID3v2Builder(4).HeaderFlags(0x40).Raw({0x7F, 0x7F, 0x7F, 0x7F, 1, 0}).Raw(title4).Build(),
       true,
       {}},
  };
  for (const ExtendedHeaderCase& c : cases) {
    TID3v2Tag tag;
    ASSERT_EQ(LoadBytes(tag, c.tag), id3v2result::Success) << c.name;
    EXPECT_EQ(tag.ExtendedHeader, c.extendedHeaderAfterLoad) << c.name;
    EXPECT_EQ(IDs(tag), c.frames) << c.name;
  }

  TID3v2Tag v3;
  ASSERT_EQ(LoadBytes(v3, cases[1].tag), id3v2result::Success);
  // The size of 10 covers two flag bytes and eight bytes of Data: four for the padding size and
  // four for the CRC. The flag bytes are kept apart from Data.
  EXPECT_EQ(v3.ExtendedHeader3->Size, 10u);
  EXPECT_TRUE(v3.ExtendedHeader3->CRCPresent);
  EXPECT_EQ(v3.ExtendedHeader3->Data.Data(), (Bytes{0, 0, 0, 0, 1, 2, 3, 4}));

  // In an unsynchronised version-3 tag the extended header is covered too.
  TID3v2Tag unsync;
  // 0xC0 sets both the unsynchronisation and the extended header flag. The size of 5 counts plain
  // bytes: two flag bytes and FF 00 01. The header comes out plain although automatic removal is
  // off, as the frames behind it could not be located otherwise.
  unsync.AutoRemoveUnsynchronisation = false;
  ASSERT_EQ(LoadBytes(unsync, TID3v2Builder(3)
                                  .HeaderFlags(0xC0)
                                  .Raw(testsupport::Unsynchronise(
                                      Concat({Bytes{0, 0, 0, 5, 0, 0, 0xFF, 0x00, 0x01}, title})))
                                  .Build()),
            id3v2result::Success);
  EXPECT_EQ(unsync.ExtendedHeader3->Data.Data(), (Bytes{0xFF, 0x00, 0x01}));
  EXPECT_EQ(IDs(unsync), (std::vector<std::string>{"TIT2"}));

  TID3v2Tag v4;
  ASSERT_EQ(LoadBytes(v4, cases[4].tag), id3v2result::Success);
  // 12 is the full length: four size bytes, the count, the flags 0x30 and six bytes of flag data.
  // 0x20 announces the CRC (length 5, then its bytes) and 0x10 the restrictions (0x77). 0x40, the
  // update mark, is clear.
  EXPECT_EQ(v4.ExtendedHeader4->Size, 12u);
  EXPECT_TRUE(v4.ExtendedHeader4->CRCPresent);
  EXPECT_TRUE(v4.ExtendedHeader4->TagRestrictions);
  EXPECT_FALSE(v4.ExtendedHeader4->TagIsAnUpdate);
  EXPECT_EQ(v4.ExtendedHeader4->ExtendedFlagsData, (Bytes{5, 1, 2, 3, 4, 0x77}));

  // A saved tag never carries an extended header.
  TMemoryStream out;
  ASSERT_EQ(v4.SaveToStream(out, false), id3v2result::Success);
  // Byte 5 of a tag holds the header flags, and 0x40 is the one for the extended header.
  EXPECT_EQ(out.Data()[5] & 0x40, 0);
}

TEST(ID3v2Read, ChapterFramesReadTheirEmbeddedFrames) {
  const Bytes sub = TID3v2Builder(3).Frame("TIT2", Latin1Text("Chapter one")).Body();
  // A chapter holds an element ID with its zero, start and end time, two byte offsets, and then
  // whole frames. Start is 0, end is 1000, and 0xFFFFFFFF stands in both offsets.
  const Bytes chap = Concat({ToBytes("ch1"), Bytes{0}, testsupport::BigEndian(0, 4), testsupport::BigEndian(1000, 4),
                             testsupport::BigEndian(0xFFFFFFFF, 4), testsupport::BigEndian(0xFFFFFFFF, 4), sub});
  TID3v2Tag tag;
  ASSERT_EQ(LoadBytes(tag, TID3v2Builder(3).Frame("CHAP", chap).Frame("TIT2", Latin1Text("T")).Build()),
            id3v2result::Success);
  ASSERT_EQ(IDs(tag), (std::vector<std::string>{"CHAP", "TIT2"}));
  auto* c = dynamic_cast<TID3v2FrameCHAP*>(tag.Frame(0));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->EndTime, 1000u);
  ASSERT_EQ(IDs(*c->SubFrames), (std::vector<std::string>{"TIT2"}));
  EXPECT_EQ(Content(c->SubFrames->Frame(0)), Latin1Text("Chapter one"));
  EXPECT_EQ(Content(c), chap);  // the stored content stays as read

  // In an unsynchronised tag the embedded frames come out plain as well.
  const Bytes data = Pattern(400, 4);
  // Sixteen bytes of 0xFF fill the four numbers, so unsynchronisation inserts many zeros here. If
  // they were not removed before the fields are read, EndOffset would be wrong and the embedded
  // frame would start in the wrong place.
  const Bytes plainChap = Concat({Bytes{'c', 0}, Bytes(16, 0xFF), TID3v2Builder(3).Frame("PRIV", data).Body()});
  TID3v2Tag unsync;
  const Bytes body = TID3v2Builder(3).Frame("CHAP", plainChap).Body();
  ASSERT_EQ(LoadBytes(unsync, TID3v2Builder(3).HeaderFlags(0x80).Raw(testsupport::Unsynchronise(body)).Build()),
            id3v2result::Success);
  auto* u = dynamic_cast<TID3v2FrameCHAP*>(unsync.Frame(0));
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(Content(u), plainChap);
  EXPECT_EQ(u->EndOffset, 0xFFFFFFFFu);
  ASSERT_EQ(u->SubFrames->FrameCount(), 1);
  EXPECT_EQ(Content(u->SubFrames->Frame(0)), data);
  // The plain bytes were handed down to the embedded list, so its frames must not claim to be
  // unsynchronised; a later removal would otherwise drop real zeros.
  EXPECT_FALSE(u->SubFrames->Frame(0)->Unsynchronised);
}

TEST(ID3v2Read, DeeplyNestedChaptersDoNotExhaustTheStack) {
  // 20 000 chapters, each holding the next: built from the outside in, as
  // every level is just a header in front of the one it holds.
  constexpr int kDepth = 20000;
  // The smallest useful frame: ten header bytes and two of content, so 12 bytes sit at the core of
  // the nest.
  const Bytes innermost = TID3v2Builder(3).Frame("TIT2", Latin1Text("x")).Body();
  // The fields of one chapter: a one-letter element ID with its zero and sixteen zero bytes, 18 in
  // all. With the ten-byte frame header each level costs 28 bytes.
  const Bytes chapterFields = Concat({Bytes{'c', 0}, Bytes(16, 0)});
  Bytes nested;
  nested.reserve(kDepth * 28 + innermost.size());
  // Runs from the outermost level down, so bytes are only appended. Building from the inside out
  // would mean inserting in front, or copying the whole buffer, 20000 times.
  for (int level = kDepth; level > 0; --level) {
    // Content of a level is the 28 bytes of each level from it inwards plus the core, less its own
    // header. Level 1 gives 28 - 10 + 12 = 30, which is 18 bytes of fields and the 12-byte title;
    // level 20000 gives 560002.
    const uint32_t contentSize = static_cast<uint32_t>(level * 28 - 10 + innermost.size());
    nested.insert(nested.end(), {'C', 'H', 'A', 'P'});
    const Bytes size = testsupport::BigEndian(contentSize, 4);
    nested.insert(nested.end(), size.begin(), size.end());
    nested.insert(nested.end(), {0, 0});
    nested.insert(nested.end(), chapterFields.begin(), chapterFields.end());
  }
  nested.insert(nested.end(), innermost.begin(), innermost.end());
  TID3v2Tag tag;
  ASSERT_EQ(LoadBytes(tag, TID3v2Builder(3).Raw(nested).Build()), id3v2result::Success);
  ASSERT_EQ(IDs(tag), (std::vector<std::string>{"CHAP"}));
  int levels = 0;
  // Goes down the lists in a loop, so the test itself needs no deep stack. It ends at a list
  // without frames or at a frame that cannot hold others.
  for (TID3v2Frames* list = &tag; list->FrameCount() > 0; ++levels) {
    auto* c = dynamic_cast<TID3v2FrameWithSubFrames*>(list->Frame(0));
    if (!c) break;
    list = c->SubFrames.get();
  }
  // Nesting must be followed for some levels, but with a limit far below 20000. The exact limit is
  // left open, so it can be changed within these bounds.
  EXPECT_GT(levels, 1);
  EXPECT_LT(levels, 100);
}

TEST(ID3v2Read, TagFoundBehindLeadingBytesOnlyWithinTheSearchLength) {
  const Bytes tagBytes = TID3v2Builder(3).Frame("TIT2", Latin1Text("T")).Build();
  // The tag begins at offset 100, behind bytes that are not a tag.
  const Bytes file = Concat({Pattern(100, 3), tagBytes, CbrAudio(4)});
  for (uint32_t searchLength : {0u, 50u, 200u}) {
    TID3v2Tag tag;
    tag.BeginningSearchLength = searchLength;
    const int result = LoadBytes(tag, file);
    // With 0 or 50 the search stops before offset 100, and the result is NoTag although a tag
    // exists further on. With 200 it is found.
    if (searchLength < 100) {
      EXPECT_EQ(result, id3v2result::NoTag) << searchLength;
      continue;
    }
    ASSERT_EQ(result, id3v2result::Success);
    EXPECT_EQ(tag.Position(), 100);
    EXPECT_EQ(IDs(tag), (std::vector<std::string>{"TIT2"}));
    // The audio position is counted from the start of the file, so the leading bytes are part of
    // it as well as the tag.
    EXPECT_EQ(tag.MPEGInfo.Position, static_cast<int64_t>(100 + tagBytes.size()));
  }
}

TEST(ID3v2Read, LoadFromMemoryReadsOnlyTheGivenBytes) {
  const Bytes tagBytes = TID3v2Builder(3).Frame("TIT2", Latin1Text("Title")).Frame("TPE1", Latin1Text("A")).Build();
  // One tag object takes all the loads in this test, so each load also has to replace what the
  // load before left in it.
  TID3v2Tag tag;
  // A null pointer, ten bytes without the "ID3" mark and nine bytes of a genuine tag all count as
  // no tag. Nine is one short of a complete tag header.
  EXPECT_EQ(tag.LoadFromMemory(nullptr, 100), id3v2result::NoTag);
  EXPECT_EQ(tag.LoadFromMemory(ToBytes("XYZ0000000").data(), 10), id3v2result::NoTag);
  EXPECT_EQ(tag.LoadFromMemory(tagBytes.data(), 9), id3v2result::NoTag);
  ASSERT_EQ(tag.LoadFromMemory(tagBytes.data(), tagBytes.size()), id3v2result::Success);
  EXPECT_EQ(IDs(tag), (std::vector<std::string>{"TIT2", "TPE1"}));

  // A copy on the heap cut right after the first frame: the second is not
  // read even though the header promises it (ASan would see a read past it).
  const size_t cut = 10 + 10 + 6;
  std::unique_ptr<uint8_t[]> partial(new uint8_t[cut]);
  std::memcpy(partial.get(), tagBytes.data(), cut);
  ASSERT_EQ(tag.LoadFromMemory(partial.get(), cut), id3v2result::Success);
  EXPECT_EQ(IDs(tag), (std::vector<std::string>{"TIT2"}));
  // The result is Success, as one frame could be read; Error tells the caller that the tag
  // promised more than there was.
  EXPECT_TRUE(tag.Error());
}

// ---------------------------------------------------------------------------
// Hostile input

struct HostileCase {
  // The name is for messages. The others give the input, the expected result code, the IDs that
  // must survive and whether Error must be set; code and Error are independent of each other.
  const char* name;
  Bytes bytes;
  int result;
  std::vector<std::string> frames;
  bool error;
};

TEST(ID3v2Hostile, SizesThatDoNotFitGiveCodesWithoutHugeAllocations) {
  const Bytes title = Latin1Text("Title");
  // Most rows place a good TIT2 in front of the damage, which must still be returned. The second
  // row declares 20 bytes where two of content and 12 of padding are left. The compressed frame of
  // two bytes has no room for its four-byte length; it is passed over without Error, unlike the
  // sizes that leave the tag.
  const HostileCase cases[] = {
      {"frame larger than the tag",
       TID3v2Builder(3).Frame("TIT2", title).FrameWithDeclaredSize("TPE1", 0x7FFFFFF0, Latin1Text("x")).Build(),
       id3v2result::Success, {"TIT2"}, true},
      {"frame larger than what is left of the tag",
       TID3v2Builder(4).Frame("TIT2", title).FrameWithDeclaredSize("TPE1", 20, Latin1Text("x")).Padding(12).Build(),
       id3v2result::Success, {"TIT2"}, true},
      {"version-2 frame larger than the tag",
       TID3v2Builder(2).Frame("TT2", title).FrameWithDeclaredSize("TP1", 0xFFFFFF, Latin1Text("x")).Build(),
       id3v2result::Success, {"TIT2"}, true},
      {"tag larger than the file",
       TID3v2Builder(3).Frame("TIT2", title).Frame("TPE1", title).DeclaredSize(0x0FFFFFFF).Build(),
       id3v2result::Success, {"TIT2", "TPE1"}, true},
      {"frame cut short by the end of the data",
       TID3v2Builder(3).Frame("TIT2", title).FrameWithDeclaredSize("TPE1", 400, Pattern(10)).DeclaredSize(500).Build(),
       id3v2result::Success, {"TIT2"}, true},
      {"compressed frame too small for its length field",
       TID3v2Builder(3).Frame("TIT2", title).FrameWithDeclaredSize("TPE1", 2, Bytes{1, 2}, 0x0080).Build(),
       id3v2result::Success, {"TIT2"}, false},
      {"header cut short", Bytes{'I', 'D', '3', 3, 0}, id3v2result::GenericError, {}, false},
      {"version 5", TID3v2Builder(5).Frame("TIT2", title).Build(), id3v2result::UnsupportedVersion, {}, false},
      {"version 1", TID3v2Builder(1).Frame("TIT2", title).Build(), id3v2result::UnsupportedVersion, {}, false},
      {"no tag", CbrAudio(3), id3v2result::NoTag, {}, false},
  };
  for (const HostileCase& c : cases) {
    TID3v2Tag tag;
    // Reset after the tag is constructed, so what is measured is the load and the copy of the
    // small input that LoadBytes makes.
    gLargestAllocation = 0;
    EXPECT_EQ(LoadBytes(tag, c.bytes), c.result) << c.name;
    // One MiB is far above what these inputs need and far below the declared sizes, the smallest
    // huge one of which is 0xFFFFFF, about 16 MiB.
    EXPECT_LT(gLargestAllocation.load(), size_t{1} << 20) << c.name;
    EXPECT_EQ(IDs(tag), c.frames) << c.name;
    EXPECT_EQ(tag.Error(), c.error) << c.name;
  }
}

TEST(ID3v2Hostile, DecompressionIsCappedWhateverTheDeclaredLength) {
  // The same packed data goes into two frames that differ in nothing but the length they declare:
  // one close to 4 GiB, the other 3.
  const Bytes plain = Pattern(5000, 9);
  const Bytes packed = ZlibCompress(plain);

  // A huge declared length only sizes nothing: the data decides. Loading
  // inflates the frames.
  TID3v2Tag tag;
  gLargestAllocation = 0;
  ASSERT_EQ(LoadBytes(tag, TID3v2Builder(3)
                               .Frame("TIT2", packed, 0x0080, testsupport::BigEndian(0xFFFFFFF0, 4))
                               .Frame("TPE1", packed, 0x0080, testsupport::BigEndian(3, 4))
                               .Build()),
            id3v2result::Success);
  // The real content is 5000 bytes, so a buffer sized by the first frame's declared length would
  // break this bound at once.
  EXPECT_LT(gLargestAllocation.load(), size_t{1} << 20);
  ASSERT_EQ(tag.FrameCount(), 2);
  // Both frames were inflated while loading. With no compressed frame left the call has nothing to
  // fail on and reports true.
  EXPECT_TRUE(tag.DeCompressAllFrames());  // nothing left to do
  EXPECT_EQ(Content(tag.Frame(0)), plain);
  EXPECT_EQ(Content(tag.Frame(1)), plain);  // a too small declared length is only a hint
  // With the content plain, the flags that describe the stored form must be gone, or a save would
  // mark plain bytes as compressed.
  EXPECT_FALSE(tag.Frame(0)->Compressed);
  EXPECT_FALSE(tag.Frame(0)->DataLengthIndicator);

  // A bomb: 96 MiB of zeros in about 100 KB.
  Bytes bomb;
  {
    // The bomb is built piece by piece with deflate, so the test does not hold 96 MiB of zeros at
    // any time.
    z_stream z{};
    ASSERT_EQ(deflateInit(&z, 9), Z_OK);
    const Bytes zeros(1 << 20, 0);
    Bytes out(1 << 16);
    for (int block = 0; block < 96; ++block) {
      z.next_in = const_cast<Bytef*>(zeros.data());
      z.avail_in = static_cast<uInt>(zeros.size());
      // Only the last of the 96 blocks ends the stream; the earlier ones let deflate keep its
      // state, so that the result is a single zlib stream.
      const int flush = block == 95 ? Z_FINISH : Z_NO_FLUSH;
      int rc;
      do {
        // Offers the output buffer again until deflate leaves room in it, which shows that it has
        // no more output for this input. For the last block the end is Z_STREAM_END, as leftover
        // room alone does not prove that the stream is complete.
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        rc = deflate(&z, flush);
        // What deflate produced is the size of the buffer less the room it left.
        bomb.insert(bomb.end(), out.data(), out.data() + (out.size() - z.avail_out));
      } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    }
    deflateEnd(&z);
  }
  // Loaded, it stays compressed as stored.
  const Bytes bombTag =
      TID3v2Builder(4).Frame("TIT2", Latin1Text("T")).Frame("TXXX", bomb, 0x0009, testsupport::Synchsafe(96u << 20)).Build();
  // The flags 0x0009 mean compressed with a data length indicator. 96 MiB fits into the 28 bits of
  // a synchsafe number, so this length is honest and the limit has to come from the loader.
  TID3v2Tag withBomb;
  gLargestAllocation = 0;
  ASSERT_EQ(LoadBytes(withBomb, bombTag), id3v2result::Success);
  // The bound of 64 MiB lies below the 96 MiB of content, so the load cannot have inflated it into
  // one buffer.
  EXPECT_LE(gLargestAllocation.load(), size_t{64} << 20);
  ASSERT_EQ(withBomb.FrameCount(), 2);
  EXPECT_TRUE(withBomb.Frame(1)->Compressed);
  EXPECT_EQ(Content(withBomb.Frame(1)), bomb);

  // The frame is added to the first tag, next to its two good ones, so that the last check of this
  // test has a frame that fails.
  TID3v2Frame* f = tag.AddFrameEx("TXXX");
  f->Stream.Assign(bomb);
  // Set by hand, because Assign fills in bytes without saying what form they are in. DeCompress
  // goes by these fields.
  f->Compressed = f->DataLengthIndicator = true;
  f->DataLengthIndicatorValue = 96u << 20;
  gLargestAllocation = 0;
  EXPECT_FALSE(f->DeCompress());
  EXPECT_LE(gLargestAllocation.load(), size_t{64} << 20);
  // A failed attempt must leave bytes and flags as they were; half of the inflated data or a
  // cleared flag would ruin the frame at the next save.
  EXPECT_EQ(Content(f), bomb);  // unchanged
  EXPECT_TRUE(f->Compressed);

  // Not a zlib stream at all.
  f->Stream.Assign(Pattern(100));
  EXPECT_FALSE(f->DeCompress());
  EXPECT_EQ(Content(f), Pattern(100));
  // f is still marked as compressed and cannot be inflated, so the call over all frames reports
  // false although the other two are fine.
  EXPECT_FALSE(tag.DeCompressAllFrames());
}

// ---------------------------------------------------------------------------
// Frames as other writers left them

Bytes PictureContent(const Bytes& picture) {
  // Adds 13 bytes in front of the picture: encoding, nine letters of MIME type with a zero, type 3
  // and an empty description. Size checks further down count on these 13.
  return Concat({Bytes{0}, ToBytes("image/png"), Bytes{0, 3, 0}, picture});
}

// The index is the position in the frame list, not the number of the picture. If the picture
// cannot be read, the test fails and the caller gets whatever the stream holds.
Bytes PictureOf(TID3v2Tag& tag, int index) {
  TMemoryStream picture;
  std::u16string mime;
  std::u16string description;
  uint8_t type = 0;
  EXPECT_TRUE(tag.GetUnicodeCoverPictureStream(index, picture, mime, description, type));
  return picture.Data();
}

// A version 2.2 name padded to four characters, as old writers stored it in
// 2.3 and 2.4 tags, is read by its full name (as other readers do) and so
// survives an upgrade to 2.4; a picture keeps its odd name.
TEST(ID3v2Read, PaddedVersion2NamesGetTheirFullNames) {
  // The strings with a zero pad are built with an explicit length of 4. From the bare literal they
  // would end at the zero, and the pad would be lost.
  const Bytes file = Concat({TID3v2Builder(3)
                                 .Frame("TIT2", Latin1Text("Title"))
                                 .Frame(std::string("TCP\0", 4), Latin1Text("1"))
                                 .Frame("COM ", Bytes{0, 'e', 'n', 'g', 0, 'h', 'i'})
                                 .Frame(std::string("PIC\0", 4), Latin1Text("x"))
                                 .Frame("TPE1", Latin1Text("Artist"))
                                 .Padding(100)
                                 .Build(),
                             CbrAudio(4)});
  TID3v2Tag tag;
  ASSERT_EQ(LoadBytes(tag, file), id3v2result::Success);
  EXPECT_EQ(IDs(tag), (std::vector<std::string>{"TIT2", "TCMP", "COMM", "PIC", "TPE1"}));  // IDs() stops at the zero
  EXPECT_EQ(tag.GetUnicodeText("TCMP"), u"1");
  // The upgrade is the harder half: only IDs that are valid in 2.4 are written. The renamed frames
  // get through, and the frame that kept its three-letter name does not.
  tag.WriteVersion = sfid3v24;
  TMemoryStream out;
  ASSERT_EQ(tag.SaveToStream(out, false), id3v2result::Success);
  TID3v2Tag reread;
  ASSERT_EQ(reread.LoadFromStream(out, false), id3v2result::Success);
  EXPECT_EQ(IDs(reread), (std::vector<std::string>{"TIT2", "TCMP", "COMM", "TPE1"}));
  EXPECT_EQ(reread.GetUnicodeText("TCMP"), u"1");
}

TEST(ID3v2Read, MalformedFrameIdsAreSteppedOverAndKeptOnlyInTheirVersion) {
  struct Case {
    // The strings are held as std::string because they may contain zero bytes. kept says whether a
    // save in the same version must return the frame.
    const char* name;
    uint8_t version;
    std::string badID;  // as stored: three letters and a pad, or binary bytes
    bool kept;          // written back when the version stays
  };
  const Case cases[] = {
      {"v3 three letters and a zero", 3, std::string("TYE\0", 4), true},
      {"v3 three letters and a space", 3, "COM ", true},
      {"v3 lower case", 3, "tit2", true},
      {"v4 three letters and a zero", 4, std::string("TAL\0", 4), true},
      {"v4 binary garbage", 4, "\x01\xFF\x80Z", false},
  };
  const Bytes picture = PictureContent(Pattern(3000, 4));
  const Bytes odd = Latin1Text("1999");
  for (const Case& c : cases) {
    // Builds the file with or without the odd frame, so that one function gives both the input and
    // the result expected after the frame is dropped. Three good frames follow the odd one to show
    // that reading goes on behind it.
    const auto build = [&](bool withBad, size_t padding) {
      TID3v2Builder b(c.version);
      b.Frame("TIT2", Latin1Text("Title"));
      if (withBad) b.Frame(c.badID, odd, 0x0001);
      return b.Frame("TPE1", Latin1Text("Artist"))
          .Frame("TALB", Latin1Text("Album"))
          .Frame("APIC", picture)
          .Padding(padding)
          .Build();
    };
    const Bytes file = Concat({build(true, 200), CbrAudio(4)});
    TID3v2Tag tag;
    ASSERT_EQ(LoadBytes(tag, file), id3v2result::Success) << c.name;
    EXPECT_FALSE(tag.Error()) << c.name;
    ASSERT_EQ(tag.FrameCount(), 5) << c.name;
    // Compares all four stored bytes, where IDs() would stop at the zero and hide a changed pad.
    EXPECT_EQ(std::string(tag.Frame(1)->ID.data(), 4), c.badID) << c.name;
    EXPECT_EQ(Content(tag.Frame(1)), odd) << c.name;
    EXPECT_EQ(tag.GetUnicodeText("TALB"), u"Album") << c.name;
    EXPECT_EQ(Content(tag.Frame(4)), picture) << c.name;

    // Saved in its own version the frame goes back unchanged (its flags
    // too); a garbage ID is dropped and its bytes become padding.
    TMemoryStream same{Bytes(file)};
    ASSERT_EQ(tag.SaveToStream(same, false), id3v2result::Success) << c.name;
    // The dropped frame frees its header and content, 10 + 5 bytes. Saved in place, the tag keeps
    // its length and the padding grows from 200 to 215.
    const size_t badFrameSize = 10 + odd.size();
    // The stream starts as a copy of the loaded file, so the audio behind the tag is compared
    // along with it.
    EXPECT_EQ(same.Data(), c.kept ? file : Concat({build(false, 200 + badFrameSize), CbrAudio(4)})) << c.name;

    // In another version only that frame is dropped.
    if (c.version == 3) {
      TID3v2Tag upgraded;
      ASSERT_EQ(LoadBytes(upgraded, file), id3v2result::Success);
      upgraded.WriteVersion = sfid3v24;
      TMemoryStream out;
      ASSERT_EQ(upgraded.SaveToStream(out, false), id3v2result::Success) << c.name;
      TID3v2Tag reread;
      ASSERT_EQ(reread.LoadFromStream(out, false), id3v2result::Success);
      EXPECT_EQ(reread.MajorVersion, 4);
      EXPECT_EQ(IDs(reread), (std::vector<std::string>{"TIT2", "TPE1", "TALB", "APIC"})) << c.name;
      EXPECT_EQ(Content(reread.Frame(3)), picture) << c.name;
    }
  }
}

TEST(ID3v2Read, FramesEndAtPaddingOrAtASizeThatLeavesTheTag) {
  // An odd ID whose size leaves the tag is taken for the end of the frames and sets no Error. A
  // valid ID with such a size does set it, as the hostile cases above show. In the third row one
  // zero byte is enough to end the frames, so TPE1 behind it stays unread.
  const HostileCase cases[] = {
      {"garbage whose size leaves the tag",
       TID3v2Builder(3).Frame("TIT2", Latin1Text("T")).Raw(ToBytes("ab\x01\x02\x7F\xFF\xFF\xF0\x00\x00")).Padding(20).Build(),
       id3v2result::Success, {"TIT2"}, false},
      {"three letters whose size leaves the tag",
       TID3v2Builder(4).Frame("TIT2", Latin1Text("T")).FrameWithDeclaredSize(std::string("TYE\0", 4), 500, Latin1Text("x")).Build(),
       id3v2result::Success, {"TIT2"}, false},
      {"zero byte after a frame is padding",
       TID3v2Builder(3).Frame("TIT2", Latin1Text("T")).Raw({0, 'A', 'B', 'C'}).Frame("TPE1", Latin1Text("x")).Build(),
       id3v2result::Success, {"TIT2"}, false},
      // Version 2.2: an ID with a character outside A-Z and 0-9 is stepped
      // over like an unknown one; neither can be written as 2.3.
      {"version 2.2",
       TID3v2Builder(2)
           .Frame("TT2", Latin1Text("T"))
           .Frame("TY ", Latin1Text("1999"))
           .Frame("XYZ", Latin1Text("unknown"))
           .Frame("TP1", Latin1Text("A"))
           .Build(),
       id3v2result::Success, {"TIT2", "TY ", "XYZ", "TPE1"}, false},
  };
  for (const HostileCase& c : cases) {
    TID3v2Tag tag;
    EXPECT_EQ(LoadBytes(tag, c.bytes), c.result) << c.name;
    EXPECT_EQ(IDs(tag), c.frames) << c.name;
    EXPECT_EQ(tag.Error(), c.error) << c.name;
  }
  // Loads the 2.2 case again and saves it as 2.3. Of its four frames, TY and XYZ have no valid ID
  // there and are left out.
  TID3v2Tag v2;
  ASSERT_EQ(LoadBytes(v2, cases[3].bytes), id3v2result::Success);
  TMemoryStream out;
  ASSERT_EQ(v2.SaveToStream(out, false), id3v2result::Success);
  EXPECT_EQ(out.Data(),
            TID3v2Builder(3).Frame("TIT2", Latin1Text("T")).Frame("TPE1", Latin1Text("A")).Padding(4096).Build());
}

TEST(ID3v2Read, Version4FrameSizesWrittenAsPlainNumbers) {
  // In APIC form the picture takes 13 + 3000 bytes. 0xC5 has its top bit set, which a synchsafe
  // byte cannot have, so this size must be a plain number.
  const Bytes picture = PictureContent(Pattern(3000, 5));  // 3013 = 00 00 0B C5: not synchsafe
  // Both readings of this size are possible in form: 0x012C is 300 as a plain number and 1 * 128 +
  // 44 = 172 as a synchsafe one. What lies at each end has to decide.
  const Bytes longText = Latin1Text(std::string(299, 'a'));  // 300 = 00 00 01 2C: synchsafe 172
  const Bytes capitals = Latin1Text(std::string(299, 'A'));  // at 172: "AAAA", an ID, but no size that fits
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, Bytes>> frames;
    size_t padding;
  };
  // Each case offers another clue for the plain reading: an impossible size byte, a frame,
  // padding, or the exact end of the tag at the place it points to. The last case puts a false
  // clue at the synchsafe end, letters that look like an ID.
  const Case cases[] = {
      {"a size byte with its top bit", {{"TIT2", Latin1Text("T")}, {"APIC", picture}, {"TPE1", Latin1Text("A")}}, 50},
      {"next frame only in the plain reading", {{"TIT2", longText}, {"TPE1", Latin1Text("A")}}, 30},
      {"padding only in the plain reading", {{"TPE1", Latin1Text("A")}, {"COMM", longText}}, 20},
      {"end of tag only in the plain reading", {{"TPE1", Latin1Text("A")}, {"COMM", longText}}, 0},
      {"capitals where the synchsafe reading ends",
       {{"TPE1", Latin1Text("A")}, {"TALB", capitals}, {"APIC", picture}, {"TCON", Latin1Text("Rock")}}, 100},
  };
  for (const Case& c : cases) {
    TID3v2Builder plain(4);
    // Writes the frame sizes as ordinary big-endian numbers, the way some writers do in version 4.
    // The second builder gets the same frames with proper sizes and supplies the expected output.
    plain.PlainSizes();
    TID3v2Builder synchsafe(4);
    for (const auto& [id, content] : c.frames) {
      plain.Frame(id, content);
      synchsafe.Frame(id, content);
    }
    const Bytes file = Concat({plain.Padding(c.padding).Build(), CbrAudio(3)});
    TID3v2Tag tag;
    ASSERT_EQ(LoadBytes(tag, file), id3v2result::Success) << c.name;
    ASSERT_EQ(tag.FrameCount(), static_cast<int>(c.frames.size())) << c.name;
    for (size_t i = 0; i < c.frames.size(); ++i) EXPECT_EQ(Content(tag.Frame(static_cast<int>(i))), c.frames[i].second) << c.name;
    EXPECT_FALSE(tag.Error()) << c.name;
    // Saved in place with synchsafe sizes.
    TMemoryStream out{Bytes(file)};
    ASSERT_EQ(tag.SaveToStream(out, false), id3v2result::Success) << c.name;
    // A size field takes four bytes in either form, so the correction changes no offsets and the
    // tag still fits its old place with the same padding.
    EXPECT_EQ(out.Data(), Concat({synchsafe.Padding(c.padding).Build(), CbrAudio(3)})) << c.name;
  }

  // A synchsafe size stays synchsafe when the plain reading would land in
  // the padding as well.
  const Bytes text = Latin1Text(std::string(255, 'b'));  // 256 = 00 00 02 00, plain 512
  // Read as synchsafe, 00 00 02 00 is 256 and ends at TPE1. Read as plain it is 512, which ends in
  // the 800 bytes of padding. A real frame at the first place must win over padding at the second.
  const Bytes genuine = TID3v2Builder(4).Frame("TIT2", text).Frame("TPE1", Latin1Text("A")).Padding(800).Build();
  TID3v2Tag tag;
  ASSERT_EQ(LoadBytes(tag, genuine), id3v2result::Success);
  EXPECT_EQ(IDs(tag), (std::vector<std::string>{"TIT2", "TPE1"}));
  EXPECT_EQ(Content(tag.Frame(0)), text);

  // So does one followed by a frame with an odd ID, which a save keeps.
  const Bytes oddFollows = TID3v2Builder(4)
                               .Frame("TIT2", text)
                               .Frame("er22", Bytes(10, 'U'))
                               .Frame("TPE1", Latin1Text("A"))
                               .Padding(800)
                               .Build();
  TID3v2Tag odd;
  // At 256 there is now an ID in lower case. If that did not count as a frame, the plain reading
  // with its end in the padding would win, and TIT2 would swallow the two frames behind it.
  ASSERT_EQ(LoadBytes(odd, oddFollows), id3v2result::Success);
  EXPECT_EQ(IDs(odd), (std::vector<std::string>{"TIT2", "er22", "TPE1"}));
}

TEST(ID3v2Read, CompressedFramesAreInflatedAndSavedPlain) {
  const Bytes title = Latin1Text("A title that is long enough, long enough, long enough to compress");
  const Bytes picture = PictureContent(Pattern(3000, 6));
  // Version 3 stores the plain size as an ordinary number, version 4 as a synchsafe one, so there
  // is a helper for each.
  const auto size4 = [](const Bytes& b) { return testsupport::BigEndian(static_cast<uint32_t>(b.size()), 4); };
  const auto dli = [](const Bytes& b) { return testsupport::Synchsafe(static_cast<uint32_t>(b.size())); };
  struct Case {
    const char* name;
    Bytes stored;
    Bytes saved;  // the tag written back in its own version
  };
  // The order of the extra bytes differs: version 3 puts the length before the group byte, version
  // 4 puts the group byte first. Saving drops the compression and length flags but keeps the
  // group: 0x00A0 becomes 0x0020, and 0x0049 becomes 0x0040. 0x000B adds unsynchronisation, which
  // must be undone before inflating.
  const Case cases[] = {
      {"v3 with the decompressed size",
       TID3v2Builder(3)
           .Frame("TIT2", ZlibCompress(title), 0x0080, size4(title))
           .Frame("APIC", ZlibCompress(picture), 0x0080, size4(picture))
           .Build(),
       TID3v2Builder(3).Frame("TIT2", title).Frame("APIC", picture).Padding(4096).Build()},
      {"v3 compressed and grouped",
       TID3v2Builder(3)
           .Frame("TIT2", ZlibCompress(title), 0x00A0, Concat({size4(title), Bytes{0x07}}))
           .Frame("APIC", ZlibCompress(picture), 0x0080, size4(picture))
           .Build(),
       TID3v2Builder(3).Frame("TIT2", title, 0x0020, {0x07}).Frame("APIC", picture).Padding(4096).Build()},
      {"v4 with data length indicator",
       TID3v2Builder(4)
           .Frame("TIT2", ZlibCompress(title), 0x0009, dli(title))
           .Frame("APIC", ZlibCompress(picture), 0x0009, dli(picture))
           .Build(),
       TID3v2Builder(4).Frame("TIT2", title).Frame("APIC", picture).Padding(4096).Build()},
      {"v4 without data length indicator",
       TID3v2Builder(4).Frame("TIT2", ZlibCompress(title), 0x0008).Frame("APIC", ZlibCompress(picture), 0x0008).Build(),
       TID3v2Builder(4).Frame("TIT2", title).Frame("APIC", picture).Padding(4096).Build()},
      {"v4 compressed, then unsynchronised, grouped",
       TID3v2Builder(4)
           .Frame("TIT2", ZlibCompress(title), 0x0049, Concat({Bytes{0x07}, dli(title)}))
           .Frame("APIC", testsupport::Unsynchronise(ZlibCompress(picture)), 0x000B, dli(picture))
           .Build(),
       TID3v2Builder(4).Frame("TIT2", title, 0x0040, {0x07}).Frame("APIC", picture).Padding(4096).Build()},
  };
  for (const Case& c : cases) {
    TID3v2Tag tag;
    ASSERT_EQ(LoadBytes(tag, c.stored), id3v2result::Success) << c.name;
    ASSERT_EQ(tag.FrameCount(), 2) << c.name;
    // The text and the picture are read through the ordinary getters, so a caller sees no
    // difference between these frames and plain ones.
    EXPECT_EQ(tag.GetUnicodeText("TIT2"), u"A title that is long enough, long enough, long enough to compress") << c.name;
    EXPECT_EQ(PictureOf(tag, 1), Pattern(3000, 6)) << c.name;
    EXPECT_FALSE(tag.Frame(1)->Compressed) << c.name;
    EXPECT_FALSE(tag.Frame(1)->DataLengthIndicator) << c.name;
    TMemoryStream out;
    ASSERT_EQ(tag.SaveToStream(out, false), id3v2result::Success) << c.name;
    EXPECT_EQ(out.Data(), c.saved) << c.name;
  }

  // What cannot be inflated stays as stored and goes back so: an encrypted
  // frame, and data that is no zlib stream.
  const Bytes kept = TID3v2Builder(4)
                         .Frame("TIT2", ZlibCompress(title), 0x000D, Concat({Bytes{0x80}, dli(title)}))
                         .Frame("APIC", Pattern(500, 7), 0x0009, dli(picture))
                         .Padding(10)
                         .Build();
  // 0x000D marks the title as compressed, encrypted and with a length; inflating encrypted bytes
  // would yield nonsense. The picture claims compression, but its bytes are a plain pattern.
  TID3v2Tag tag;
  ASSERT_EQ(LoadBytes(tag, kept), id3v2result::Success);
  ASSERT_EQ(tag.FrameCount(), 2);
  EXPECT_TRUE(tag.Frame(0)->Compressed);
  EXPECT_EQ(Content(tag.Frame(1)), Pattern(500, 7));
  TMemoryStream out{Bytes(kept)};
  ASSERT_EQ(tag.SaveToStream(out, false), id3v2result::Success);
  // The flags and the extra bytes must come back too, for without them a reader could not tell
  // what form the content has.
  EXPECT_EQ(out.Data(), kept);
}

// ---------------------------------------------------------------------------
// Writing back

struct ExactCase {
  // The name is for messages; the tag serves as input and as expected output.
  const char* name;
  Bytes tag;
};

// The tag is compared together with audio behind it, so one byte more or less in the tag also
// shifts everything after it.
TEST(ID3v2Write, UnchangedTagIsWrittenBackByteForByte) {
  const Bytes packed = ZlibCompress(Pattern(700));
  // 0xE020 is the three status bits and the group; 0x00E0 is compression, encryption and group,
  // with the four-byte length, the method and the group number in this order. In version 4, 0x004D
  // stores group, method and length. The length 2 in the version 4 title is the encoding byte and
  // "T".
  const ExactCase cases[] = {
      {"v3 frames and padding",
       TID3v2Builder(3).Frame("TIT2", Latin1Text("Title")).Frame("TPE1", Latin1Text("A")).Padding(300).Build()},
      {"v3 no padding", TID3v2Builder(3).Frame("TIT2", Latin1Text("Title")).Build()},
      {"v3 flags, group, encryption and compression",
       TID3v2Builder(3)
           .Frame("TIT2", Latin1Text("T"), 0xE020, {0x17})
           .Frame("PRIV", Pattern(40), 0x0040, {0x81})
           // Compressed and encrypted: it cannot be inflated and stays as stored.
           .Frame("TXXX", packed, 0x00E0, Concat({testsupport::BigEndian(700, 4), Bytes{0x81, 0x05}}))
           .Padding(4096)
           .Build()},
      {"v4 status flags only", TID3v2Builder(4, 0).Frame("TIT2", Latin1Text("T"), 0x4000).Padding(10).Build()},
      {"v4 every format flag but unsynchronisation",
       TID3v2Builder(4)
           .Frame("TIT2", Latin1Text("T"), 0x7041, Concat({Bytes{0x33}, testsupport::Synchsafe(2)}))
           .Frame("TXXX", packed, 0x004D, Concat({Bytes{0x01, 0x80}, testsupport::Synchsafe(700)}))
           .Frame("APIC", Pattern(3000))
           .Padding(1)
           .Build()},
  };
  for (const ExactCase& c : cases) {
    const Bytes file = Concat({c.tag, CbrAudio(5)});
    TID3v2Tag tag;
    ASSERT_EQ(LoadBytes(tag, file), id3v2result::Success) << c.name;
    // Saves onto a copy of the file, since the save looks at the old tag in its target to decide
    // where the audio begins.
    TMemoryStream stream{Bytes(file)};
    ASSERT_EQ(tag.SaveToStream(stream, true), id3v2result::Success) << c.name;
    EXPECT_EQ(stream.Data(), file) << c.name;
    // A save leaves the stream at its start, so the caller can read it from there at once.
    EXPECT_EQ(stream.Position(), 0);
  }
}

TEST(ID3v2Write, PaddingDecidesBetweenInPlaceAndRewrite) {
  struct Case {
    size_t oldPadding;  // bytes of padding in the file, for a new tag of the same frames
    bool inPlace;
    uint32_t newPadding;
  };
  // Room that is left over stays as padding up to 4096 bytes. At 4097 the tag is rewritten with
  // 4096, which makes the file one byte shorter. No room left over is still a perfect fit and is
  // written in place.
  const Case cases[] = {{0, true, 0}, {4096, true, 4096}, {4097, false, 4096}, {20000, false, 4096}};
  const Bytes audio = CbrAudio(6);
  for (const Case& c : cases) {
    const Bytes file =
        Concat({TID3v2Builder(3).Frame("TIT2", Latin1Text("Title")).Padding(c.oldPadding).Build(), audio});
    TID3v2Tag tag;
    ASSERT_EQ(LoadBytes(tag, file), id3v2result::Success);
    TMemoryStream stream{Bytes(file)};
    ASSERT_EQ(tag.SaveToStream(stream, false), id3v2result::Success);
    EXPECT_EQ(tag.PaddingSize, c.newPadding) << c.oldPadding;
    EXPECT_EQ(stream.Data(),
              Concat({TID3v2Builder(3).Frame("TIT2", Latin1Text("Title")).Padding(c.newPadding).Build(), audio}))
        << c.oldPadding;
    // The total length serves as the sign of an in-place save: it stays the same in the first two
    // cases and shrinks by 1 and by 15904 in the others.
    EXPECT_EQ(stream.Data().size() == file.size(), c.inPlace) << c.oldPadding;
  }
}

TEST(ID3v2Write, NoFramesOrNoContentLeaveTheTargetAlone) {
  const Bytes file = Concat({TID3v2Builder(3).Frame("TIT2", Latin1Text("Old")).Build(), CbrAudio(2)});
  TID3v2Tag tag;
  // The stream already holds a tag, so a save that wrote an empty tag, or removed the old one,
  // would be noticed.
  TMemoryStream stream{Bytes(file)};
  EXPECT_EQ(tag.SaveToStream(stream, true), id3v2result::NoFrames);
  tag.AddFrame("TIT2");
  // One frame now has a valid ID but no content, and the other has content but an ID that is
  // changed to an invalid one. Neither can be written, which gives NoContent and not NoFrames.
  tag.AddFrameEx("TPE1")->Stream.Assign(Bytes{1});
  tag.Frame(1)->ID = MakeFrameID("tpe1");  // invalid IDs do not count either
  EXPECT_EQ(tag.SaveToStream(stream, true), id3v2result::NoContent);
  EXPECT_EQ(stream.Data(), file);

  testsupport::TTempDir dir;
  const std::string name = dir.File("a.mp3");
  testsupport::WriteFileBytes(name, file);
  // The same rule holds for files: the check comes before the file is touched, so its bytes stay
  // as they were.
  EXPECT_EQ(tag.SaveToFile(name), id3v2result::NoContent);
  EXPECT_EQ(testsupport::ReadFileBytes(name), file);
  tag.DeleteAllFrames();
  EXPECT_EQ(tag.SaveToFile(name), id3v2result::NoFrames);
  EXPECT_EQ(testsupport::ReadFileBytes(name), file);
}

// A large picture stays in the file at load: its fields and size are known
// at once, its bytes are read when asked for or when a save needs them, and
// only from the file that was read.
TEST(ID3v2Deferred, LargePicturesAreReadWhenNeeded) {
  const Bytes large = Pattern(100000, 9);
  // The picture stands between two small frames. TPE1 behind it must be readable although the
  // picture's bytes were passed over.
  const Bytes tagBytes = TID3v2Builder(3)
                             .Frame("TIT2", Latin1Text("Title"))
                             .Frame("APIC", PictureContent(large))
                             .Frame("TPE1", Latin1Text("Artist"))
                             .Padding(200)
                             .Build();
  const Bytes audio = CbrAudio(20);
  const Bytes original = Concat({tagBytes, audio});
  testsupport::TTempDir dir;
  const std::string name = dir.File("p.mp3");

  // The file is written anew for each round, because the first save changes it.
  for (const bool rewrite : {false, true}) {
    SCOPED_TRACE(rewrite ? "rewrite" : "in place");
    testsupport::WriteFileBytes(name, original);
    TID3v2Tag tag;
    ASSERT_EQ(tag.LoadFromFile(name), id3v2result::Success);
    ASSERT_EQ(IDs(tag), (std::vector<std::string>{"TIT2", "APIC", "TPE1"}));
    EXPECT_TRUE(tag.Frame(1)->Deferred());
    std::u16string mime, description;
    uint8_t type = 0;
    uint64_t size = 0;
    // Answers from the front of the frame: MIME type, description, picture type and the size of
    // the picture alone, without the fields in front of it.
    ASSERT_TRUE(tag.GetUnicodeCoverPictureInfo(1, mime, description, type, size));
    EXPECT_EQ(size, large.size());
    EXPECT_EQ(mime, u"image/png");
    EXPECT_EQ(type, 3);
    // TIT2 has 6 bytes and TPE1 7, each with an encoding byte. The picture counts in full although
    // its bytes are still in the file, or the decision between in place and rewrite would be made
    // with a wrong size.
    EXPECT_EQ(tag.CalculateTotalFramesSize(), 6 + 7 + PictureContent(large).size());

    // "Tidal" is as long as "Title" and fits the old place. A thousand characters need more than
    // the 200 bytes of padding, so the file must be rewritten and the picture carried over from
    // the old file to the new one.
    tag.SetUnicodeText("TIT2", rewrite ? std::u16string(1000, u'x') : u"Tidal");
    ASSERT_EQ(tag.SaveToFile(name), id3v2result::Success);
    const Bytes saved = testsupport::ReadFileBytes(name);
    EXPECT_EQ(saved.size() == original.size(), !rewrite);
    // Compares from the back, so the audio must be the last part of the saved file, whatever the
    // length of the new tag.
    EXPECT_TRUE(std::equal(audio.rbegin(), audio.rend(), saved.rbegin()));
    TMemoryStream savedStream{Bytes(saved)};
    TID3v2Tag again;
    ASSERT_EQ(again.LoadFromStream(savedStream), id3v2result::Success);
    EXPECT_EQ(PictureOf(again, 1), large);
    EXPECT_EQ(again.GetUnicodeText("TPE1"), u"Artist");
  }

  // Export reads the bytes once.
  testsupport::WriteFileBytes(name, original);
  TID3v2Tag tag;
  ASSERT_EQ(tag.LoadFromFile(name), id3v2result::Success);
  EXPECT_EQ(PictureOf(tag, 1), large);
  // Once the bytes have been asked for, the frame holds them and no longer depends on the file.
  EXPECT_FALSE(tag.Frame(1)->Deferred());

  // The file changed after the load: no bytes are taken from it, and a save
  // is refused without touching it.
  TID3v2Tag stale;
  ASSERT_EQ(stale.LoadFromFile(name), id3v2result::Success);
  Bytes changed = original;
  // Behind the picture come TPE1 with 17 bytes and 200 of padding, so 300 before the end lies
  // within the picture. The flip keeps the length of the file, so the length alone does not give
  // the change away.
  changed[tagBytes.size() - 300] ^= 0xFF;  // inside the picture
  testsupport::WriteFileBytes(name, changed);
  TMemoryStream picture;
  std::u16string mime, description;
  uint8_t type = 0;
  EXPECT_FALSE(stale.GetUnicodeCoverPictureStream(1, picture, mime, description, type));
  stale.SetUnicodeText("TIT2", u"New");
  // The title is new, but the save also needs the picture, which can no longer be taken from the
  // changed file. It must stop with ReadError before it writes.
  EXPECT_EQ(stale.SaveToFile(name), id3v2result::ReadError);
  EXPECT_EQ(testsupport::ReadFileBytes(name), changed);

  // An unsynchronised tag is read whole.
  const Bytes unsync = Concat({TID3v2Builder(3)
                                   .HeaderFlags(0x80)
                                   .Raw(testsupport::Unsynchronise(
                                       TID3v2Builder(3).Frame("APIC", PictureContent(large)).Body()))
                                   .Build(),
                               audio});
  testsupport::WriteFileBytes(name, unsync);
  TID3v2Tag whole;
  ASSERT_EQ(whole.LoadFromFile(name), id3v2result::Success);
  // The picture's bytes in the file have zeros inserted, so they cannot be taken from there as
  // they stand.
  EXPECT_FALSE(whole.Frame(0)->Deferred());
  EXPECT_EQ(PictureOf(whole, 0), large);
}

// A tag found behind other bytes is replaced, not left behind the new one:
// the new tag comes first, then those bytes and the audio.
TEST(ID3v2Write, ATagBehindOtherBytesIsReplaced) {
  const Bytes junk = ToBytes("XYZ");
  const Bytes audio = CbrAudio(10);
  const Bytes file = Concat({junk, TID3v2Builder(3).Frame("TIT2", Latin1Text("Old")).Padding(10).Build(), audio});
  // Both ways of saving must agree, as each has to find the old tag behind the three other bytes.
  for (const bool toFile : {false, true}) {
    SCOPED_TRACE(toFile ? "file" : "stream");
    TMemoryStream stream{Bytes(file)};
    TID3v2Tag tag;
    // Without a search length the tag at offset 3 would not be found when loading.
    tag.BeginningSearchLength = 100;
    ASSERT_EQ(LoadBytes(tag, file), id3v2result::Success);
    tag.SetUnicodeText("TIT2", u"New");
    Bytes saved;
    if (toFile) {
      testsupport::TTempDir dir;
      const std::string name = dir.File("a.mp3");
      testsupport::WriteFileBytes(name, file);
      ASSERT_EQ(tag.SaveToFile(name), id3v2result::Success);
      saved = testsupport::ReadFileBytes(name);
    } else {
      ASSERT_EQ(tag.SaveToStream(stream), id3v2result::Success);
      saved = stream.Data();
    }
    TID3v2Tag again;
    // This load sets no search length, so it succeeds only if the new tag is at the very start.
    ASSERT_EQ(LoadBytes(again, saved), id3v2result::Success);
    EXPECT_EQ(again.GetUnicodeText("TIT2"), u"New");
    // Behind the new tag come the other bytes and the audio, joined together. The old tag with its
    // padding must be gone from between them.
    EXPECT_EQ(Bytes(saved.begin() + again.Size, saved.end()), Concat({junk, audio}));
  }
}

TEST(ID3v2Write, UnsynchronisationRoundTrips) {
  const Bytes a = Pattern(3000, 1);
  const Bytes b = Pattern(500, 2);
  // Version 3: the whole body behind the header is unsynchronised, frame
  // headers included, and the frame sizes count the plain bytes.
  const Bytes v3 = TID3v2Builder(3)
                       .HeaderFlags(0x80)
                       .Raw(testsupport::Unsynchronise(TID3v2Builder(3).Frame("PRIV", a).Frame("GEOB", b).Body()))
                       .Build();
  // Version 4: only the frame that says so.
  const Bytes v4 = TID3v2Builder(4)
                       .Frame("PRIV", testsupport::Unsynchronise(a), 0x0002)
                       .Frame("GEOB", b)
                       .Build();
  // Byte 3 is the version and tells the two inputs apart below.
  for (const Bytes& bytes : {v3, v4}) {
    TID3v2Tag tag;
    ASSERT_EQ(LoadBytes(tag, bytes), id3v2result::Success);
    // Covers the whole tag in version 3 only; in version 4 it was the frame. The frame remembers
    // it in both cases, while the plain flag Unsynchronised is cleared because the content is now
    // plain.
    EXPECT_EQ(tag.WasUnsynchronised(), bytes[3] == 3);
    EXPECT_FALSE(tag.Unsynchronised);
    EXPECT_EQ(Content(tag.Frame(0)), a);
    EXPECT_EQ(Content(tag.Frame(1)), b);
    EXPECT_TRUE(tag.Frame(0)->WasUnsynchronised());
    EXPECT_FALSE(tag.Frame(0)->Unsynchronised);

    // Kept as stored when asked to.
    TID3v2Tag raw;
    // Without automatic removal a version 3 tag still has to be split into frames, which needs
    // plain sizes. Each frame's content is therefore unsynchronised again by the library's own
    // scheme, while version 4 content is left exactly as the other writer stored it.
    raw.AutoRemoveUnsynchronisation = false;
    ASSERT_EQ(LoadBytes(raw, bytes), id3v2result::Success);
    if (bytes[3] == 3) {
      // Every frame of the tag was covered; each now carries it on its own.
      EXPECT_EQ(Content(raw.Frame(0)), id3v2::ApplyUnsynchronisation(a));
      EXPECT_EQ(id3v2::RemoveUnsynchronisation(Content(raw.Frame(1))), b);
    } else {
      EXPECT_EQ(Content(raw.Frame(0)), testsupport::Unsynchronise(a));
      EXPECT_EQ(Content(raw.Frame(1)), b);
    }
    EXPECT_TRUE(raw.Frame(0)->Unsynchronised);

    // Applied again and saved, it reads back the same. Version 3 is written
    // plain: its frames cannot carry unsynchronisation one by one.
    ASSERT_TRUE(tag.ApplyUnsynchronisationOnAllFrames());
    TMemoryStream out;
    ASSERT_EQ(tag.SaveToStream(out, false), id3v2result::Success);
    EXPECT_EQ(out.Data()[5] & 0x80, 0);
    TID3v2Tag reread;
    ASSERT_EQ(reread.LoadFromStream(out, false), id3v2result::Success);
    EXPECT_EQ(Content(reread.Frame(0)), a);
    EXPECT_EQ(Content(reread.Frame(1)), b);
  }
  // With the default settings a saved tag is plain.
  TID3v2Tag tag;
  ASSERT_EQ(LoadBytes(tag, v3), id3v2result::Success);
  TMemoryStream out;
  ASSERT_EQ(tag.SaveToStream(out, false), id3v2result::Success);
  EXPECT_EQ(out.Data()[5], 0);
  // Skips the tag header and the header of the first frame, ten bytes each, and compares the
  // content as it lies in the output.
  EXPECT_EQ(Slice(out.Data(), 20, a.size()), a);
}

TEST(ID3v2Write, CompressionRoundTripsInBothVersions) {
  // The long run of one letter compresses to well under 100 bytes, so the size check below cannot
  // pass by chance.
  const Bytes plain = Concat({Latin1Text("compress me "), Bytes(2000, 'z')});
  for (uint8_t version : {3, 4}) {
    TID3v2Tag tag;
    tag.MajorVersion = version;
    TID3v2Frame* f = tag.AddFrameEx("TXXX");
    f->Stream.Assign(plain);
    // Besides packing the bytes, Compress sets the flag and notes the plain length, which the save
    // needs for the extra field in both versions.
    ASSERT_TRUE(f->Compress());
    EXPECT_TRUE(f->Compressed);
    EXPECT_TRUE(f->DataLengthIndicator);
    EXPECT_EQ(f->DataLengthIndicatorValue, plain.size());
    EXPECT_LT(f->Stream.Size(), 100);
    const Bytes packed = Content(f);

    TMemoryStream out;
    ASSERT_EQ(tag.SaveToStream(out, false), id3v2result::Success);
    // Flags: version 3 compression 0x0080, version 4 compression + length 0x0009.
    EXPECT_EQ(Slice(out.Data(), 18, 2), version == 3 ? (Bytes{0x00, 0x80}) : (Bytes{0x00, 0x09}));
    // The plain size (version 3) or data length indicator (4), then the packed bytes.
    const auto plainSize = static_cast<uint32_t>(plain.size());
    EXPECT_EQ(Slice(out.Data(), 20, 4),
              version == 3 ? testsupport::BigEndian(plainSize, 4) : testsupport::Synchsafe(plainSize));
    EXPECT_EQ(Slice(out.Data(), 24, packed.size()), packed);
    // Read back, the frame holds its plain content.
    TID3v2Tag reread;
    ASSERT_EQ(reread.LoadFromStream(out, false), id3v2result::Success);
    TID3v2Frame* g = reread.Frame(0);
    ASSERT_NE(g, nullptr);
    EXPECT_FALSE(g->Compressed);
    EXPECT_EQ(Content(g), plain);
  }
  // The frame has no parent list, and Compress must cope with that. With no content there is
  // nothing to pack and it reports false.
  TID3v2Frame empty(nullptr);
  EXPECT_FALSE(empty.Compress());
}

// ---------------------------------------------------------------------------
// Version 2.3 saved as 2.4

TEST(ID3v2Write, Version3FramesTakeTheirVersion4FormsOnTheWayTo24) {
  using Frames = std::vector<std::pair<std::string, std::string>>;  // ID, Latin-1 text
  // The stored frames come behind a TIT2 that is left out of both lists, so a case may end up with
  // any number of frames.
  struct Case {
    const char* name;
    Frames stored;
    Frames saved;  // every frame after TIT2, in order
  };
  // TDAT is day and month, TIME hour and minute: 1999, 1503 and 1230 become 1999-03-15T12:30. A
  // time needs a valid date in front of it, so 2004 with 0815 stays 2004. A date with day 32 is
  // dropped, and the time with it. Of repeated frames the first one counts, and the parts vanish
  // once they are merged.
  const Case cases[] = {
      {"year, date and time", {{"TYER", "1999"}, {"TDAT", "1503"}, {"TIME", "1230"}}, {{"TDRC", "1999-03-15T12:30"}}},
      {"year and date", {{"TDAT", "3112"}, {"TYER", "2004"}}, {{"TDRC", "2004-12-31"}}},
      {"time without a date", {{"TYER", "2004"}, {"TIME", "0815"}}, {{"TDRC", "2004"}}},
      {"a date that is none", {{"TYER", "2004"}, {"TDAT", "3213"}, {"TIME", "1200"}}, {{"TDRC", "2004"}}},
      {"only the first of each counts",
       {{"TYER", "1999"}, {"TYER", "2000"}, {"TDAT", "0102"}, {"TDAT", "0304"}, {"TYER", "2001"}},
       {{"TDRC", "1999-02-01"}}},
      {"a year that is a time stamp goes over as it stands", {{"TYER", "2004-05-06"}, {"TDAT", "0101"}},
       {{"TDRC", "2004-05-06"}}},
      {"a year followed by more", {{"TYER", "1999/2000"}, {"TDAT", "1503"}}, {{"TDRC", "1999-03-15"}}},
      {"no year at all keeps its name", {{"TYER", "\xFE\xFF"}, {"TPE1", "A"}}, {{"TYER", "\xFE\xFF"}, {"TPE1", "A"}}},
      {"a year of five digits keeps its name", {{"TYER", "19990"}, {"TDAT", "0101"}, {"TPE1", "A"}},
       {{"TYER", "19990"}, {"TPE1", "A"}}},
      {"a fuller time stamp that agrees stays",
       {{"TDRC", "1999-03-15T12:30"}, {"TYER", "1999"}, {"TDAT", "1503"}},
       {{"TDRC", "1999-03-15T12:30"}}},
      {"a time stamp that disagrees is replaced", {{"TDRC", "2010-01-01"}, {"TYER", "1999"}}, {{"TDRC", "1999"}}},
      {"a bare year in TDRC takes the date", {{"TDRC", "1999"}, {"TDAT", "1503"}}, {{"TDRC", "1999-03-15"}}},
      {"original year", {{"TORY", "1970"}, {"TPE1", "A"}}, {{"TDOR", "1970"}, {"TPE1", "A"}}},
      {"recording dates that are a time stamp", {{"TRDA", "1999-06-04"}}, {{"TDRC", "1999-06-04"}}},
      {"recording dates in words", {{"TRDA", "4th-7th June"}, {"TYER", "1999"}}, {{"TDRC", "1999"}}},
      {"frames without a 2.4 form",
       {{"TSIZ", "12345"}, {"EQUA", "x"}, {"RVAD", "y"}, {"TPE1", "A"}},
       {{"TPE1", "A"}}},
  };
  for (const Case& c : cases) {
    TID3v2Builder builder(3);
    builder.Frame("TIT2", Latin1Text("T"));
    for (const auto& [id, text] : c.stored) builder.Frame(id, Latin1Text(text));
    TID3v2Tag tag;
    ASSERT_EQ(LoadBytes(tag, builder.Build()), id3v2result::Success) << c.name;
    // Set after loading: the conversion belongs to the save, not to the reading.
    tag.WriteVersion = sfid3v24;
    TMemoryStream out;
    ASSERT_EQ(tag.SaveToStream(out, false), id3v2result::Success) << c.name;
    TID3v2Tag reread;
    ASSERT_EQ(reread.LoadFromStream(out, false), id3v2result::Success) << c.name;
    EXPECT_EQ(reread.MajorVersion, 4) << c.name;
    Frames saved;
    // Starts behind TIT2. The texts are Latin-1, so each UTF-16 unit fits into one char and the
    // narrowing copy keeps values such as 0xFE.
    for (int i = 1; i < reread.FrameCount(); ++i) {
      const std::u16string text = reread.GetUnicodeText(i);
      saved.emplace_back(IDs(reread)[static_cast<size_t>(i)], std::string(text.begin(), text.end()));
    }
    EXPECT_EQ(saved, c.saved) << c.name;
  }

  // The involved people keep their pairs; a year that was TYER alone keeps
  // its stored text, encoding included.
  const Bytes people = Concat({Bytes{1, 0xFF, 0xFE, 'P', 0, 0, 0, 0xFF, 0xFE, 'N', 0, 0, 0}});
  const Bytes year = Concat({Bytes{1, 0xFF, 0xFE, '1', 0, '9', 0, '9', 0, '9', 0}});
  TID3v2Tag tag;
  ASSERT_EQ(LoadBytes(tag, TID3v2Builder(3).Frame("IPLS", people).Frame("TYER", year).Build()), id3v2result::Success);
  tag.WriteVersion = sfid3v24;
  TMemoryStream out;
  ASSERT_EQ(tag.SaveToStream(out, false), id3v2result::Success);
  // IPLS becomes TIPL by its name alone. TYER becomes TDRC with its UTF-16 bytes untouched, since
  // no date had to be merged into it.
  EXPECT_EQ(out.Data(), TID3v2Builder(4).Frame("TIPL", people).Frame("TDRC", year).Padding(4096).Build());

  // Written as 2.4 without being asked to convert, a 2.4 tag stays as it is.
  const Bytes v4 = TID3v2Builder(4).Frame("TYER", Latin1Text("1999")).Frame("TDAT", Latin1Text("1503")).Build();
  // WriteVersion is left at its default, so the old-style TYER and TDAT are not merged, although
  // they have no place in a 2.4 tag.
  TID3v2Tag unchanged;
  ASSERT_EQ(LoadBytes(unchanged, v4), id3v2result::Success);
  TMemoryStream same{Bytes(v4)};
  ASSERT_EQ(unchanged.SaveToStream(same, false), id3v2result::Success);
  EXPECT_EQ(same.Data(), v4);
}

// Versions 2.2 and 2.3 hold one value per text and many writers end it with
// a terminator (iTunes: COM "iTunPGAP" "1\0\0"); in 2.4 that terminator would
// separate a second, empty value. One is dropped when the frame goes to 2.4.
TEST(ID3v2Write, OlderTextLosesOneTrailingTerminatorOnTheWayTo24) {
  struct Case {
    const char* name;
    uint8_t version;
    const char* id;
    Bytes stored;
    Bytes saved;
  };
  // A comment up to the end of its description: encoding, language and "iTunPGAP" with its zero.
  // The value follows behind it.
  const Bytes comm = Concat({{0}, ToBytes("eng"), ToBytes("iTunPGAP"), {0}});
  // One terminator is taken off the value, not off what stands in front of it. In UTF-16 it is a
  // whole unit: 00 41 at the end is one character and not a zero, and a value with an odd number
  // of bytes is left alone. The zero of a description without a value ends the description, so it
  // stays.
  const Case cases[] = {
      {"Latin-1 text", 3, "TPE1", Concat({Latin1Text("Artist"), {0}}), Latin1Text("Artist")},
      {"only one of two terminators", 3, "TPE1", Concat({Latin1Text("A"), {0, 0}}), Concat({Latin1Text("A"), {0}})},
      {"a terminator inside stays", 3, "TPE1", Latin1Text(std::string_view("One\0Two", 7)),
       Latin1Text(std::string_view("One\0Two", 7))},
      {"UTF-16 with a mark", 3, "TIT2", {1, 0xFF, 0xFE, 'A', 0, 0, 0}, {1, 0xFF, 0xFE, 'A', 0}},
      {"UTF-16 big-endian", 3, "TIT2", {2, 0, 'A', 0, 0}, {2, 0, 'A'}},
      {"UTF-16 whose last unit is no terminator", 3, "TIT2", {1, 0xFF, 0xFE, 0, 'A'}, {1, 0xFF, 0xFE, 0, 'A'}},
      {"UTF-16 of an odd length", 3, "TIT2", {1, 0xFF, 0xFE, 'A', 0, 0}, {1, 0xFF, 0xFE, 'A', 0, 0}},
      {"UTF-8", 3, "TALB", {3, 0xC3, 0xA9, 0}, {3, 0xC3, 0xA9}},
      {"the value of TXXX", 3, "TXXX", Concat({Latin1Text("key"), {0}, ToBytes("v"), {0}}),
       Concat({Latin1Text("key"), {0}, ToBytes("v")})},
      {"TXXX without a value keeps its description's terminator", 3, "TXXX", Concat({Latin1Text("key"), {0}}),
       Concat({Latin1Text("key"), {0}})},
      {"a comment", 3, "COMM", Concat({comm, ToBytes("1"), {0, 0}}), Concat({comm, ToBytes("1"), {0}})},
      {"a comment without text", 3, "COMM", comm, comm},
      {"lyrics", 3, "USLT", Concat({{0}, ToBytes("eng"), {0}, ToBytes("la"), {0}}),
       Concat({{0}, ToBytes("eng"), {0}, ToBytes("la")})},
      {"a URL is no text", 3, "WOAR", Concat({ToBytes("http://x"), {0}}), Concat({ToBytes("http://x"), {0}})},
      {"a version 2.2 comment", 2, "COM", Concat({comm, ToBytes("1"), {0, 0}}), Concat({comm, ToBytes("1"), {0}})},
      {"2.4 text is already 2.4", 4, "TPE1", Concat({Latin1Text("A"), {0}}), Concat({Latin1Text("A"), {0}})},
  };
  for (const Case& c : cases) {
    TID3v2Builder builder(c.version);
    builder.Frame(c.version == 2 ? "TT2" : "TIT2", Latin1Text("T")).Frame(c.id, c.stored);
    TID3v2Tag tag;
    ASSERT_EQ(LoadBytes(tag, builder.Build()), id3v2result::Success) << c.name;
    tag.WriteVersion = sfid3v24;
    TMemoryStream out;
    ASSERT_EQ(tag.SaveToStream(out, false), id3v2result::Success) << c.name;
    TID3v2Tag reread;
    ASSERT_EQ(reread.LoadFromStream(out, false), id3v2result::Success) << c.name;
    ASSERT_EQ(reread.FrameCount(), 2) << c.name;
    EXPECT_EQ(Content(reread.Frame(1)), c.saved) << c.name;

    // Brought over once: a second save of the same tag drops nothing more.
    TMemoryStream again;
    // Without a note that the frame was brought over, the second save would take the next zero
    // from the value that had two.
    ASSERT_EQ(tag.SaveToStream(again, false), id3v2result::Success) << c.name;
    EXPECT_EQ(again.Data(), out.Data()) << c.name;
  }

  // What a setter writes suits 2.4 and keeps its terminator.
  TID3v2Tag tag;
  ASSERT_EQ(LoadBytes(tag, TID3v2Builder(3).Frame("TIT2", Latin1Text("T")).Build()), id3v2result::Success);
  ASSERT_TRUE(tag.SetUnicodeText("TIT2", u"A"));
  // Kept from before the save, so the check at the end shows that saving to 2.4 changed nothing in
  // it.
  const Bytes written = Content(tag.Frame(0));
  tag.WriteVersion = sfid3v24;
  TMemoryStream out;
  ASSERT_EQ(tag.SaveToStream(out, false), id3v2result::Success);
  EXPECT_EQ(Content(tag.Frame(0)), written);
}

TEST(ID3v2Write, FooterBelongsToTheOldTag) {
  // The old padding and the length of the new title decide the way of saving; newPadding is what
  // must be found in the result.
  struct Case {
    const char* name;
    size_t oldPadding;
    size_t newTitle;     // characters
    uint32_t newPadding;  // of the saved tag
  };
  // The old tag: header, TIT2 "Old" (14 bytes), padding, footer.
  const Case cases[] = {
      {"in place", 100, 9, 100 + 14 + 10 - 20},
      {"in place into the footer's room", 0, 3, 10},
      {"rewrite: too much room", 5000, 9, 4096},
      {"rewrite: too little room", 0, 40, 4096},
  };
  const Bytes audio = CbrAudio(6);
  for (const Case& c : cases) {
    const Bytes file = Concat(
        {TID3v2Builder(4).Footer().Frame("TIT2", Latin1Text("Old")).Padding(c.oldPadding).Build(), audio});
    const Bytes title = Latin1Text(std::string(c.newTitle, 'n'));
    const Bytes expected =
        Concat({TID3v2Builder(4).Frame("TIT2", title).Padding(c.newPadding).Build(), audio});
    for (bool toFile : {false, true}) {
      TID3v2Tag tag;
      ASSERT_EQ(LoadBytes(tag, file), id3v2result::Success) << c.name;
      EXPECT_TRUE(tag.FooterPresent);
      // The bit rate can be right only if the audio is looked for behind the footer and not
      // directly behind the padding.
      EXPECT_EQ(tag.BitRate(), 128) << c.name;
      tag.Frame(0)->Stream.Assign(title);
      if (toFile) {
        testsupport::TTempDir dir;
        const std::string name = dir.File("footer.mp3");
        testsupport::WriteFileBytes(name, file);
        ASSERT_EQ(tag.SaveToFile(name), id3v2result::Success) << c.name;
        EXPECT_EQ(testsupport::ReadFileBytes(name), expected) << c.name;
      } else {
        TMemoryStream stream{Bytes(file)};
        ASSERT_EQ(tag.SaveToStream(stream, false), id3v2result::Success) << c.name;
        EXPECT_EQ(stream.Data(), expected) << c.name;
      }
    }
  }
  // A tag in memory is measured with its footer too.
  const Bytes tagged = TID3v2Builder(4).Footer().Frame("TIT2", Latin1Text("Old")).Build();
  TID3v2Tag fromMemory;
  // The last byte of the footer is cut off. The load must still succeed and report the length it
  // was given, not the one the tag claims.
  ASSERT_EQ(fromMemory.LoadFromMemory(tagged.data(), tagged.size() - 1), id3v2result::Success);
  EXPECT_EQ(fromMemory.FileSize(), static_cast<int64_t>(tagged.size() - 1));
}

// ---------------------------------------------------------------------------
// Files

class ID3v2File : public ::testing::Test {
 protected:
  // Dir must stay in front of Name, because members are initialised in this order and Name asks
  // Dir for its path. The folder is new for each test.
  testsupport::TTempDir Dir;
  std::string Name = Dir.File("song.mp3");
  Bytes Audio = CbrAudio(40);

  // A tag of exactly totalSize bytes (header, one frame, padding).
  static Bytes TagOfSize(size_t totalSize) {
    // Takes off the tag header, the frame header and ten bytes of content (the encoding byte and
    // "Old title"). totalSize must be at least 30, or the unsigned subtraction wraps.
    return TID3v2Builder(3).Frame("TIT2", Latin1Text("Old title")).Padding(totalSize - 10 - 10 - 10).Build();
  }
  // Loads Name and sets the title so that the new tag needs newSize bytes
  // without padding.
  static void NeedSize(TID3v2Tag& tag, size_t newSize) {
    // Replaces all frames with one title of the right length: two headers of ten bytes and one
    // encoding byte are taken off newSize, which must be at least 21. The result is checked
    // against the library's own calculation, so a change in the format would show here first.
    tag.DeleteAllFrames();
    tag.AddFrameEx("TIT2")->Stream.Assign(Concat({Latin1Text(""), Bytes(newSize - 10 - 10 - 1, 'n')}));
    ASSERT_EQ(tag.CalculateTagSize(0), newSize);
  }
  // tagSize includes the padding; an offset that is wrong by one byte makes the comparison with
  // Audio fail.
  Bytes AudioBehind(const Bytes& file, size_t tagSize) const { return Slice(file, tagSize); }
};

TEST_F(ID3v2File, TheTenThousandByteTag) {
  struct Case {
    size_t needed;
    bool inPlace;
    uint32_t padding;
  };
  // The old tag has 10000 bytes. 9000 leaves 1000 as padding, and 10000 fits exactly. 4000 would
  // leave 6000, more than the limit of 4096, and 12000 does not fit, so these two are rewritten.
  for (const Case& c : {Case{9000, true, 1000}, Case{4000, false, 4096}, Case{10000, true, 0}, Case{12000, false, 4096}}) {
    testsupport::WriteFileBytes(Name, Concat({TagOfSize(10000), Audio}));
    // The inode identifies the file behind the name. It is read before the save and tells later
    // whether the same file was written or another took its place.
    const ino_t inode = StatOf(Name).st_ino;
    TID3v2Tag tag;
    ASSERT_EQ(tag.LoadFromFile(Name), id3v2result::Success);
    EXPECT_EQ(tag.Size, 10000u);
    NeedSize(tag, c.needed);
    ASSERT_EQ(tag.SaveToFile(Name), id3v2result::Success) << c.needed;
    EXPECT_EQ(tag.PaddingSize, c.padding) << c.needed;
    const Bytes after = testsupport::ReadFileBytes(Name);
    EXPECT_EQ(after.size(), c.needed + c.padding + Audio.size()) << c.needed;
    EXPECT_EQ(AudioBehind(after, c.needed + c.padding), Audio) << c.needed;
    // In place means the same file was written; a rewrite replaces it.
    EXPECT_EQ(StatOf(Name).st_ino == inode, c.inPlace) << c.needed;
    EXPECT_FALSE(std::filesystem::exists(Name + ".tmp"));

    TID3v2Tag reread;
    ASSERT_EQ(reread.LoadFromFile(Name), id3v2result::Success);
    EXPECT_EQ(Content(reread.Frame(0)), Content(tag.Frame(0)));
  }
}

TEST_F(ID3v2File, FileWithoutTagGetsOneInFrontOfItsFirstByte) {
  testsupport::WriteFileBytes(Name, Audio);
  TID3v2Tag tag;
  // NoTag is no obstacle to using the object: the tag is empty but ready for new frames and a save
  // to the same file.
  ASSERT_EQ(tag.LoadFromFile(Name), id3v2result::NoTag);
  EXPECT_EQ(tag.SourceFileType(), sftMPEG);  // the audio is still examined
  tag.AddFrameEx("TIT2")->Stream.Assign(Latin1Text("New"));
  ASSERT_EQ(tag.SaveToFile(Name), id3v2result::Success);
  EXPECT_EQ(testsupport::ReadFileBytes(Name),
            Concat({TID3v2Builder(3).Frame("TIT2", Latin1Text("New")).Padding(4096).Build(), Audio}));
}

TEST_F(ID3v2File, SaveToAMissingFileCreatesIt) {
  TID3v2Tag tag;
  // A failed load leaves the tag usable too, so frames can be added and saved to the name that did
  // not exist.
  EXPECT_EQ(tag.LoadFromFile(Name), id3v2result::FileOpenError);
  EXPECT_EQ(tag.LoadFromFile(Dir.Path()), id3v2result::FileOpenError);  // a folder is no file
  tag.AddFrameEx("TIT2")->Stream.Assign(Latin1Text("New"));
  ASSERT_EQ(tag.SaveToFile(Name), id3v2result::Success);
  EXPECT_EQ(testsupport::ReadFileBytes(Name), TID3v2Builder(3).Frame("TIT2", Latin1Text("New")).Padding(4096).Build());
  // A file that cannot be created is not left behind half made.
  EXPECT_EQ(tag.SaveToFile(Dir.File("missing/x.mp3")), id3v2result::FileOpenError);
}

TEST_F(ID3v2File, RewriteKeepsPermissionsAndLeavesNoTemporaryFile) {
  testsupport::WriteFileBytes(Name, Concat({TagOfSize(100), Audio}));
  // 0640 is unlike the usual result of creating a file, so the check shows that the mode was
  // copied and not met by luck.
  ASSERT_EQ(chmod(Name.c_str(), 0640), 0);
  TID3v2Tag tag;
  ASSERT_EQ(tag.LoadFromFile(Name), id3v2result::Success);
  NeedSize(tag, 5000);
  ASSERT_EQ(tag.SaveToFile(Name), id3v2result::Success);
  EXPECT_EQ(StatOf(Name).st_mode & 07777, 0640u);
  // Counts the entries of the folder: one means that the song is alone, whatever name a temporary
  // file might have had.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Dir.Path()), {}), 1);
  EXPECT_EQ(AudioBehind(testsupport::ReadFileBytes(Name), 5000 + 4096), Audio);
}

TEST_F(ID3v2File, FailedRewriteLeavesTheOriginalByteIdentical) {
  const Bytes original = Concat({TagOfSize(100), Audio});
  testsupport::WriteFileBytes(Name, original);
  TID3v2Tag tag;
  ASSERT_EQ(tag.LoadFromFile(Name), id3v2result::Success);
  NeedSize(tag, 5000);

  // The disk "fills up" half way through the copy (a file size limit in a
  // child process, which must not die of the signal).
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Going over the limit raises SIGXFSZ, which would end the child. Ignored, it turns the write
    // into an ordinary error that the library can report.
    signal(SIGXFSZ, SIG_IGN);
    // The new tag takes 5000 + 4096 bytes and then half of the audio fits, so the failure comes
    // during the copy and not at the start.
    const rlim_t limit = static_cast<rlim_t>(5000 + 4096 + Audio.size() / 2);
    struct rlimit rl {limit, limit};
    setrlimit(RLIMIT_FSIZE, &rl);
    // _exit skips destructors and exit handlers. A normal exit would let the child delete the
    // folder that the parent still needs. The exit status carries the verdict, 0 for the expected
    // WriteError.
    _exit(tag.SaveToFile(Name) == id3v2result::WriteError ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The original may be replaced only after the copy is complete; this check fails if it was
  // written to directly.
  EXPECT_EQ(testsupport::ReadFileBytes(Name), original);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Dir.Path()), {}), 1);  // no temporary file
}

TEST_F(ID3v2File, RewriteIsRefusedWhileTheFileIsOpenElsewhere) {
  const Bytes original = Concat({TagOfSize(3000), Audio});
  testsupport::WriteFileBytes(Name, original);
  TID3v2Tag tag;
  ASSERT_EQ(tag.LoadFromFile(Name), id3v2result::Success);

  {
    // Another descriptor of this process reads the file.
    TFileStream reader(Name, TFileOpenMode::fmOpenRead, TFileShareMode::fmShareDenyWrite);
    NeedSize(tag, 20000);
    EXPECT_EQ(tag.SaveToFile(Name), id3v2result::NoExclusiveAccess);
    EXPECT_EQ(testsupport::ReadFileBytes(Name), original);
    // Fitting into the old space needs no exclusive access.
    NeedSize(tag, 2500);
    ASSERT_EQ(tag.SaveToFile(Name), id3v2result::Success);
    // 2500 bytes in a tag of 3000 leave 500 as padding.
    EXPECT_EQ(tag.PaddingSize, 500u);
  }
  const Bytes afterInPlace = testsupport::ReadFileBytes(Name);
  EXPECT_EQ(AudioBehind(afterInPlace, 3000), Audio);

  // Another process holds the file open.
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int code = 0;
    // An exception must not leave the child, or it would run on into the test framework as a
    // second copy of the test program. The codes tell the parent which step failed.
    try {
      TFileStream reader(Name, TFileOpenMode::fmOpenRead, TFileShareMode::fmShareDenyWrite);
      char c = 1;
      if (write(ready[1], &c, 1) != 1) code = 2;
      // Blocks until the parent writes, which keeps reader and with it the file open for as long
      // as the parent needs.
      if (read(release[0], &c, 1) < 0) code = 3;
    } catch (...) {
      code = 1;
    }
    _exit(code);
  }
  char c = 0;
  // Waits for the child's byte. Without it the save could run before the child has opened the file
  // and would then succeed.
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  NeedSize(tag, 20000);
  EXPECT_EQ(tag.SaveToFile(Name), id3v2result::NoExclusiveAccess);
  EXPECT_EQ(testsupport::ReadFileBytes(Name), afterInPlace);
  ASSERT_EQ(write(release[1], &c, 1), 1);
  int status = 0;
  // Only when the child has ended is its descriptor surely closed, so the rewrite below must not
  // be tried before this.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);

  // Once the other side is gone the rewrite goes through.
  ASSERT_EQ(tag.SaveToFile(Name), id3v2result::Success);
  EXPECT_EQ(AudioBehind(testsupport::ReadFileBytes(Name), 20000 + 4096), Audio);
}

TEST_F(ID3v2File, PreserveFileDateTimeAfterSuccessAndFailure) {
  // A moment in 2017, in nanoseconds since 1970. Typed as int64_t because the product is far
  // beyond 32 bits.
  const int64_t old = int64_t{1500000000} * 1000000000;
  testsupport::WriteFileBytes(Name, Concat({TagOfSize(3000), Audio}));
  TID3v2Tag tag;
  tag.PreserveFileDateTime = true;
  ASSERT_EQ(tag.LoadFromFile(Name), id3v2result::Success);

  struct Step {
    size_t needed;
    bool holdOpen;
    int result;
  };
  // The steps build on each other: 2900 fits into the tag of 3000, 9000 forces a rewrite and
  // leaves 13096 with its padding, and 30000 needs another rewrite, which the open reader
  // prevents. So the time is checked after all three outcomes.
  for (const Step& s : {Step{2900, false, id3v2result::Success}, Step{9000, false, id3v2result::Success},
                        Step{30000, true, id3v2result::NoExclusiveAccess}}) {
    // Set again for each step, so a step that fails to keep the time cannot affect the next one.
    ASSERT_TRUE(platform::SetFileModTime(Name, old));
    NeedSize(tag, s.needed);
    // Lives inside the loop body, so the file is closed before the next step or the code behind
    // the loop.
    std::unique_ptr<TFileStream> reader;
    if (s.holdOpen) reader = std::make_unique<TFileStream>(Name, TFileOpenMode::fmOpenRead);
    EXPECT_EQ(tag.SaveToFile(Name), s.result) << s.needed;
    EXPECT_EQ(platform::GetFileModTime(Name), old) << s.needed;
  }

  // Without the setting the time moves on.
  ASSERT_TRUE(platform::SetFileModTime(Name, old));
  tag.PreserveFileDateTime = false;
  // 9100 fits into the 13096 bytes left by the rewrite, with 3996 to spare, so this save is in
  // place, and such a save moves the time too.
  NeedSize(tag, 9100);
  ASSERT_EQ(tag.SaveToFile(Name), id3v2result::Success);
  EXPECT_NE(platform::GetFileModTime(Name), old);
}

TEST_F(ID3v2File, ResultCodesOfLoading) {
  TID3v2Tag tag;
  // The file name is remembered only if the file could be opened and held nothing unsupported.
  // After NoTag it is kept, although Loaded stays false, because the audio was examined.
  EXPECT_EQ(tag.LoadFromFile(Dir.File("none.mp3")), id3v2result::FileOpenError);
  EXPECT_TRUE(tag.SourceFileName.empty());

  testsupport::WriteFileBytes(Name, Concat({TID3v2Builder(5).Frame("TIT2", Latin1Text("T")).Build(), Audio}));
  EXPECT_EQ(tag.LoadFromFile(Name), id3v2result::UnsupportedVersion);
  EXPECT_EQ(tag.FrameCount(), 0);
  EXPECT_EQ(tag.SourceFileName, "");

  testsupport::WriteFileBytes(Name, Audio);
  EXPECT_EQ(tag.LoadFromFile(Name), id3v2result::NoTag);
  EXPECT_EQ(tag.SourceFileName, Name);
  EXPECT_FALSE(tag.Loaded);
}

// ---------------------------------------------------------------------------
// MPEG audio behind the tag

TEST_F(ID3v2File, ConstantBitRateStreamGivesBitRateAndPlayTime) {
  const Bytes tagBytes = TagOfSize(2048);
  const Bytes audio = CbrAudio(1000);
  // The trailer at the end of the file is no audio. Counting it would make the play time longer
  // than the expected value, which is the same in both rounds.
  for (bool withTrailer : {false, true}) {
    const Bytes trailer = withTrailer ? MakeID3v1Trailer() : Bytes{};
    testsupport::WriteFileBytes(Name, Concat({tagBytes, audio, trailer}));
    TID3v2Tag tag;
    ASSERT_EQ(tag.LoadFromFile(Name), id3v2result::Success);
    EXPECT_EQ(tag.SourceFileType(), sftMPEG);
    EXPECT_EQ(tag.MPEGInfo.Position, 2048);
    EXPECT_EQ(tag.BitRate(), 128);
    // Bytes divided by kbit/s, times 8 and divided by 1000, gives seconds. With a constant bit
    // rate the length follows from the size alone. The order of the operations matches the
    // expected double closely.
    EXPECT_DOUBLE_EQ(tag.PlayTime(), static_cast<double>(audio.size()) / 128 * 8 / 1000) << withTrailer;
    EXPECT_EQ(tag.SampleCount(), 0);  // no frame count without a VBR header
  }
}

// Where the audio starts far behind the tag, or its frames say nothing of
// their length, the stream information is still there.
TEST_F(ID3v2File, AudioBehindPaddingOrASecondTagAndFreeFormatAudio) {
  const Bytes tagBytes = TagOfSize(2048);
  // A picture of 300000 bytes moves the audio far beyond the first tag, so a search for a frame
  // that gives up after a short stretch would miss it.
  const Bytes secondTag = TID3v2Builder(4).Frame("APIC", Pattern(300000)).Build();
  // The bit rate 0 in the header stands for free format: the header does not state a rate, and it
  // has to be worked out from the distance between frames.
  const uint32_t free = MakeMPEGHeader({tmpegv1, tmpegl3, 0, 44100, tmpegcmJointStereo});
  // lead is what stands between tag and audio, and bitRate is the value in kbit/s that must be
  // found.
  const struct {
    const char* what;
    Bytes lead;
    Bytes audio;
    int32_t bitRate;
  } cases[] = {
      {"zero padding behind the tag", Bytes(100000, 0), CbrAudio(1000), 128},
      {"a second tag", secondTag, CbrAudio(1000), 128},
      {"free format", {}, MakeFreeFormatFrames(free, 200, 1000), 200},
      {"free format behind a second tag", secondTag, MakeFreeFormatFrames(free, 200, 1000), 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::WriteFileBytes(Name, Concat({tagBytes, c.lead, c.audio}));
    TID3v2Tag tag;
    ASSERT_EQ(tag.LoadFromFile(Name), id3v2result::Success);
    EXPECT_EQ(tag.SourceFileType(), sftMPEG);
    // The position must skip the tag and all of the lead, for the play time is computed from the
    // bytes behind it.
    EXPECT_EQ(tag.MPEGInfo.Position, static_cast<int64_t>(tagBytes.size() + c.lead.size()));
    EXPECT_EQ(tag.BitRate(), c.bitRate);
    EXPECT_DOUBLE_EQ(tag.PlayTime(), static_cast<double>(c.audio.size()) / c.bitRate * 8 / 1000);
  }
}

TEST_F(ID3v2File, FrameCountGivesPlayTimeAndSampleCount) {
  XingContent xing;
  // The first audio frame carries a count of 1000 frames and an encoder delay of 576 and a padding
  // of 1152 samples, which are silence and do not count as music.
  xing.Frames = 1000;
  xing.Extension = MakeEncoderExtension(576, 1152);
  const Bytes audio = Concat({MakeXingFrame(CbrHeader(), xing), CbrAudio(999)});
  testsupport::WriteFileBytes(Name, Concat({TagOfSize(500), audio}));
  TID3v2Tag tag;
  ASSERT_EQ(tag.LoadFromFile(Name), id3v2result::Success);
  EXPECT_TRUE(tag.MPEGInfo.VBR);
  // 1000 frames of 1152 samples, less 576 and 1152, are 1150272 samples. At 44100 per second that
  // is about 26.08 seconds.
  EXPECT_EQ(tag.SampleCount(), 1000 * 1152 - 576 - 1152);
  EXPECT_DOUBLE_EQ(tag.PlayTime(), (1000.0 * 1152 - 576 - 1152) / 44100);
  EXPECT_GT(tag.BitRate(), 0);

  // TLEN wins when asked for.
  TID3v2Tag withLength;
  // The text of TLEN is in milliseconds, so "123456" gives 123.456 seconds, far from the 26 that
  // the audio itself would give.
  withLength.UseTLENForPlaytime = true;
  testsupport::WriteFileBytes(
      Name, Concat({TID3v2Builder(3).Frame("TLEN", Latin1Text("123456")).Padding(100).Build(), audio}));
  ASSERT_EQ(withLength.LoadFromFile(Name), id3v2result::Success);
  EXPECT_DOUBLE_EQ(withLength.PlayTime(), 123.456);
}

// A long stream that exists only as a rule: a tag, then MPEG frames up to
// 200 MB. It counts every byte read.
class TLongMP3Stream : public TStream {
 public:
  // Stores the tag and a single audio frame; the rest of the 200 MiB is computed when read, so no
  // test memory or disk space is needed for it.
  explicit TLongMP3Stream(Bytes tag) : FTag(std::move(tag)), FFrame(CbrAudio(1)) {}
  int64_t Read(void* buffer, int64_t count) override {
    // Stops at the end of the stream. When the position is already behind it, the difference is
    // negative and max turns it into 0, as a stream at its end should return.
    const int64_t n = std::max<int64_t>(0, std::min(count, kSize - FPos));
    auto* out = static_cast<uint8_t*>(buffer);
    for (int64_t i = 0; i < n; ++i, ++FPos) {
      const int64_t tagSize = static_cast<int64_t>(FTag.size());
      // Inside the tag the bytes are taken as stored. Behind it the offset from the end of the
      // tag, modulo the frame length, picks the byte, so the same frame repeats without a gap.
      out[i] = FPos < tagSize ? FTag[static_cast<size_t>(FPos)]
                              : FFrame[static_cast<size_t>((FPos - tagSize) % static_cast<int64_t>(FFrame.size()))];
    }
    BytesRead += n;
    return n;
  }
  // Loading has no reason to write, so an attempt ends the test with an exception instead of
  // passing unnoticed. SetSize does the same.
  int64_t Write(const void*, int64_t) override { throw EWriteError("read only"); }
  // A target before the start is moved to 0. One behind the end is allowed, and Read then returns
  // nothing.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    const int64_t base = origin == TSeekOrigin::soBeginning ? 0 : origin == TSeekOrigin::soCurrent ? FPos : kSize;
    FPos = std::max<int64_t>(0, base + offset);
    return FPos;
  }
  void SetSize(int64_t) override { throw EWriteError("read only"); }
  // Public so that the test can read it. It grows by what was delivered, not by what was asked
  // for.
  int64_t BytesRead = 0;
  static constexpr int64_t kSize = 200ll << 20;

 private:
  Bytes FTag;
  Bytes FFrame;
  int64_t FPos = 0;
};

TEST(ID3v2Load, ReadsOnlyTheTagAndTheFirstFrames) {
  // The picture alone takes 100000 bytes, all of which belong to the tag and may be read.
  TLongMP3Stream stream(TID3v2Builder(3).Frame("TIT2", Latin1Text("T")).Frame("APIC", Pattern(100000)).Build());
  TID3v2Tag tag;
  ASSERT_EQ(tag.LoadFromStream(stream, true), id3v2result::Success);
  EXPECT_EQ(tag.BitRate(), 128);
  EXPECT_EQ(tag.FileSize(), TLongMP3Stream::kSize);
  // The bound leaves about 200000 bytes for finding and checking the first audio frames, while the
  // stream has over 209 million. The bit rate and the full size above must be known without
  // reading through to the end.
  EXPECT_LT(stream.BytesRead, 300000);
}

}  // namespace
