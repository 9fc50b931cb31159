// Failure sweeps of modern::Writer and modern::Reader: a create, two batches
// and a close (plain, byte code, zlib), and an open, a read, a seek and a
// second read (plain, byte code), run once per point with exactly one file
// operation, one allocation of the platform's allocator or one allocation
// through operator new failing. Every run must end with a status that says
// what failed (never an exception, a leak or an open descriptor), leave
// nothing at the writer's path when it failed, and when it completes, give
// a file (or values) as without the failure.
//
// operator new is replaced in this translation unit by a counting one that
// fails only while a sweep arms it; everywhere else it is plain malloc. The
// replacements are never inlined, so that a tool that puts its own in their
// place (valgrind) has every call of this file too.
#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "core/constants.h"
#include "kovaio16.h"
#include "modern/reader.h"
#include "modern/writer.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/memory.h"
#include "tests/test_support.h"

namespace {

// Test seam: the n-th operator new from arming (1-based) throws; 0 is off.
std::atomic<long> gNewArmed{0};
std::atomic<long> gNewCount{0};
std::atomic<long> gNewLive{0};
std::atomic<bool> gNewCounting{false};

void* countedNew(std::size_t n) {
  if (gNewCounting.load(std::memory_order_relaxed)) {
    const long k = ++gNewCount;
    if (k == gNewArmed.load(std::memory_order_relaxed)) throw std::bad_alloc();
  }
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  ++gNewLive;
  return p;
}
void countedDelete(void* p) noexcept {
  if (p == nullptr) return;
  --gNewLive;
  std::free(p);
}

// Whether this file's operator new and delete are the ones in use: not
// under valgrind, whose own replace those of the C++ runtime (so that
// blocks the runtime allocates inside itself are not counted, while their
// release is), and only when a probe block is counted once on the way in
// and once on the way out.
bool newReplacementInUse();

}  // namespace

__attribute__((noinline)) void* operator new(std::size_t n) { return countedNew(n); }
__attribute__((noinline)) void* operator new[](std::size_t n) { return countedNew(n); }
__attribute__((noinline)) void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return countedNew(n);
  } catch (...) {
    return nullptr;
  }
}
__attribute__((noinline)) void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return countedNew(n);
  } catch (...) {
    return nullptr;
  }
}
__attribute__((noinline)) void operator delete(void* p) noexcept { countedDelete(p); }
__attribute__((noinline)) void operator delete[](void* p) noexcept { countedDelete(p); }
// The other forms go through the plain ones, so that a tool that replaces
// only some of these forms (valgrind) still sees every block released the
// way it was allocated.
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { ::operator delete(p); }
__attribute__((noinline)) void operator delete[](void* p, std::size_t) noexcept { ::operator delete[](p); }
__attribute__((noinline)) void operator delete(void* p, const std::nothrow_t&) noexcept { ::operator delete(p); }
__attribute__((noinline)) void operator delete[](void* p, const std::nothrow_t&) noexcept { ::operator delete[](p); }

namespace {

bool newReplacementInUse() {
  const char* preload = std::getenv("LD_PRELOAD");
  if (preload != nullptr && std::strstr(preload, "vgpreload") != nullptr) return false;
  const long count = gNewCount.load(), live = gNewLive.load();
  gNewCounting = true;
  int* volatile probe = new int(1);
  const bool in = gNewCount.load() == count + 1 && gNewLive.load() == live + 1;
  delete probe;
  gNewCounting = false;
  gNewCount = count;
  return in && gNewLive.load() == live;
}

using kova::modern::ColumnBuffer;
using kova::modern::Compression;
using kova::modern::FileDictionary;
using kova::modern::ReadOptions;
using kova::modern::Reader;
using kova::modern::Status;
using kova::modern::ValueLabel;
using kova::modern::Variable;
using kova::modern::WriteOptions;
using kova::modern::Writer;

int openDescriptors() {
  int n = 0;
  DIR* d = opendir("/proc/self/fd");
  if (d == nullptr) return -1;
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') ++n;
  closedir(d);
  return n - 1;  // the directory's own descriptor
}

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}
bool exists(const std::string& path) { return std::ifstream(path).good(); }

// What fails: one kind of file operation, the platform allocator, or
// operator new.
struct Kind {
  const char* name;
  enum { FileOp, Allocation, New } what;
  unsigned mask;
};
const Kind kKinds[] = {
    {"open", Kind::FileOp, kova::seam::kOpOpen},     {"read", Kind::FileOp, kova::seam::kOpRead},
    {"write", Kind::FileOp, kova::seam::kOpWrite},   {"seek", Kind::FileOp, kova::seam::kOpSeek},
    {"tell", Kind::FileOp, kova::seam::kOpTell},     {"close", Kind::FileOp, kova::seam::kOpClose},
    {"transfer", Kind::FileOp, kova::seam::kOpTransfer}, {"allocation", Kind::Allocation, 0},
    {"operator new", Kind::New, 0},
};

// Arms point k (0: counting only) of a kind.
void arm(const Kind& kind, long k) {
  switch (kind.what) {
    case Kind::FileOp: kova::seam::failFileOp(k, kind.mask); break;
    case Kind::Allocation:
      kova::seam::resetAllocations();
      kova::seam::failAllocation(k);
      break;
    case Kind::New:
      gNewCount = 0;
      gNewArmed = k;
      gNewCounting = true;
      break;
  }
}
// Switches failing off and gives the points counted since arming.
long disarm(const Kind& kind) {
  long n = 0;
  switch (kind.what) {
    case Kind::FileOp:
      n = kova::seam::fileOpCount();
      kova::seam::failFileOp(0);
      break;
    case Kind::Allocation:
      n = kova::seam::allocationCount();
      kova::seam::failAllocation(0);
      break;
    case Kind::New:
      gNewCounting = false;
      gNewArmed = 0;
      n = gNewCount;
      break;
  }
  return n;
}

constexpr std::int64_t kCases = 40;

FileDictionary sweepDictionary() {
  FileDictionary d;
  Variable x;
  x.name = "IncomeOfTheHousehold";
  x.label = "Yearly income";
  x.missing.numbers = {-1, -2};
  ValueLabel vl;
  vl.number = -1;
  vl.label = "refused";
  x.valueLabels = {vl};
  x.attributes = {{"Unit", {"EUR"}}};
  Variable s;
  s.name = "Notes";
  s.width = 300;
  s.print = s.write = kova::modern::Format{1, 300, 0};
  s.missing.texts = {"NONE"};
  Variable c;
  c.name = "City";
  c.width = 12;
  c.print = c.write = kova::modern::Format{1, 12, 0};
  d.variables = {x, s, c};
  d.fileLabel = "sweep";
  d.documents = {"a document line"};
  d.fileAttributes = {{"Origin", {"sweep"}}};
  return d;
}

// Everything the scenarios use, made before any failure is armed (the
// scenarios themselves allocate nothing but what the library does).
struct Data {
  FileDictionary dictionary = sweepDictionary();
  std::vector<double> numbers;
  std::string notes, cities;
  std::vector<std::int64_t> noteOffsets;
  Data() {
    for (std::int64_t i = 0; i < kCases; ++i) {
      numbers.push_back(i % 9 == 0 ? kova::sysmisValue() : 1000.25 * static_cast<double>(i));
      noteOffsets.push_back(static_cast<std::int64_t>(notes.size()));
      notes += std::string(static_cast<std::size_t>(i * 7 % 300), static_cast<char>('a' + i % 26));
      std::string city = "city" + std::to_string(i);
      city.resize(12, ' ');
      cities += city;
    }
    noteOffsets.push_back(static_cast<std::int64_t>(notes.size()));
    readNumbers.resize(kCases);
    readOffsets.resize(kCases + 1);
    readNotes.reserve(notes.size());
    readCities.resize(cities.size());
  }
  // The read scenario's columns.
  std::vector<double> readNumbers;
  std::string readNotes, readCities;
  std::vector<std::int64_t> readOffsets;
};

// Create (or, with append, an append open of the file at path), two
// batches, close. The first failing status, or ok.
Status writeScenario(const std::string& path, Compression comp, const Data& data, bool append = false) {
  WriteOptions o;
  o.compression = comp;
  Status st;
  std::unique_ptr<Writer> w =
      append ? Writer::append(path, WriteOptions(), &st) : Writer::create(path, data.dictionary, o, &st);
  if (!w) return st.ok() ? Status{-999, "create gave null with RC_OK"} : st;
  ColumnBuffer c[3];
  c[0].numbers = const_cast<double*>(data.numbers.data());
  c[1].variable = 1;
  c[1].text = const_cast<std::string*>(&data.notes);
  c[1].offsets = const_cast<std::int64_t*>(data.noteOffsets.data());
  c[2].variable = 2;
  c[2].fixed = const_cast<char*>(data.cities.data());
  c[2].fixedWidth = 12;
  if (!(st = w->write(kCases / 2, c, 3)).ok()) return st;
  c[0].numbers += kCases / 2;
  c[1].offsets += kCases / 2;
  c[2].fixed += 12 * (kCases / 2);
  if (!(st = w->write(kCases - kCases / 2, c, 3)).ok()) return st;
  return w->close();
}

// Open, read every case, seek to case 5, read three. The first failing
// status, or ok; on success the values read must be those written.
Status readScenario(const std::string& path, Data& data, bool* valuesRight) {
  *valuesRight = true;
  Status st;
  std::unique_ptr<Reader> r = Reader::open(path, ReadOptions(), &st);
  if (!r) return st.ok() ? Status{-999, "open gave null with RC_OK"} : st;
  if (r->dictionary().variables.size() != 3) *valuesRight = false;
  std::vector<double>& x = data.readNumbers;
  std::string& notes = data.readNotes;
  notes.clear();
  ColumnBuffer c[3];
  c[0].numbers = x.data();
  c[1].variable = 1;
  c[1].text = &notes;
  c[1].offsets = data.readOffsets.data();
  c[2].variable = 2;
  c[2].fixed = &data.readCities[0];
  c[2].fixedWidth = 12;
  std::int64_t got = 0;
  if (!(st = r->read(kCases, c, 3, &got)).ok()) return st;
  if (got != kCases || x != data.numbers || notes != data.notes || data.readCities != data.cities)
    *valuesRight = false;
  if (!(st = r->seek(5)).ok()) return st;
  notes.clear();
  if (!(st = r->read(3, c, 3, &got)).ok()) return st;
  const std::size_t from = static_cast<std::size_t>(data.noteOffsets[5]);
  const std::size_t to = static_cast<std::size_t>(data.noteOffsets[8]);
  if (got != 3 || x[0] != data.numbers[5] || x[2] != data.numbers[7] ||
      data.notes.compare(from, to - from, notes) != 0)
    *valuesRight = false;
  return Status();
}

class ModernSweep : public ::testing::Test {
 protected:
  void SetUp() override { kova::seam::setClock(820850589); }
  void TearDown() override {
    kova::seam::setClock(-1);
    disarm(kKinds[0]);
    disarm(kKinds[7]);
    disarm(kKinds[8]);
  }
  kova_test::TempDir dir;
  Data data;
};

// The checks every run shares: nothing escaped, nothing leaked.
struct Baseline {
  long blocks = kova::seam::liveBlocks();
  bool countNew = newReplacementInUse();
  long news = gNewLive.load();
  int fds = openDescriptors();
  // message: the failing status's text, which the caller still holds.
  void expectBack(const std::string& where, const std::string& message) const {
    const long held = message.capacity() > std::string().capacity() ? 1 : 0;
    EXPECT_EQ(kova::seam::liveBlocks(), blocks) << where << ": platform blocks left";
    if (countNew) {
      EXPECT_EQ(gNewLive.load() - held, news) << where << ": operator new blocks left";
    }
    EXPECT_EQ(openDescriptors(), fds) << where << ": descriptors left";
  }
};

TEST_F(ModernSweep, WriterCreateWriteCloseUnderEveryFailure) {
  const std::string path = dir.path("w.sys");
  for (Compression comp : {Compression::None, Compression::ByteCode, Compression::Zlib}) {
    std::remove(path.c_str());
    const Status first = writeScenario(path, comp, data);
    ASSERT_TRUE(first.ok()) << first.message;
    const std::string complete = slurp(path);
    for (const Kind& kind : kKinds) {
      if (kind.what == Kind::New && !newReplacementInUse()) {
        std::printf("operator new is not this test's own here; its sweep is left out\n");
        continue;
      }
      const std::string what = std::string(kind.name) + " compression " + std::to_string(static_cast<int>(comp));
      std::remove(path.c_str());
      arm(kind, 0);
      Status clean = writeScenario(path, comp, data);
      const long points = disarm(kind);
      ASSERT_TRUE(clean.ok()) << what << ": " << clean.message;
      int failed = 0;
      for (long k = 1; k <= points; ++k) {
        const std::string where = what + " point " + std::to_string(k) + "/" + std::to_string(points);
        std::remove(path.c_str());
        const Baseline base;
        Status st;
        try {
          arm(kind, k);
          st = writeScenario(path, comp, data);
          disarm(kind);
        } catch (const std::exception& e) {
          disarm(kind);
          ADD_FAILURE() << where << ": an exception escaped: " << e.what();
          continue;
        }
        const std::string message = std::move(st.message);
        { std::string gone; gone.swap(st.message); }
        base.expectBack(where, message);
        if (st.ok()) {
          EXPECT_EQ(slurp(path), complete) << where << ": completed, but the file differs";
        } else {
          ++failed;
          EXPECT_GT(st.code, 0) << where;
          EXPECT_NE(message.find(path), std::string::npos) << where << ": the message does not name the file: " << message;
          EXPECT_FALSE(exists(path)) << where << ": a failed run left a file (" << message << ")";
        }
      }
      if (std::getenv("KOVA_SWEEP_VERBOSE")) std::printf("writer %s: %ld points, %d failed\n", what.c_str(), points, failed);
      if (kind.what != Kind::FileOp || (kind.mask != kova::seam::kOpTell && kind.mask != kova::seam::kOpRead)) {
        EXPECT_GT(failed, 0) << what;
      }
    }
  }
}

// An append to zlib data (open, two batches, close) under every failure:
// a run that completes gives the file of a clean append; a failed one
// leaves the file it opened byte for byte, but for a failure of the final
// close of the file, behind every byte written, which may leave the
// complete new file (at most one point).
TEST_F(ModernSweep, ZlibAppendUnderEveryFailure) {
  const std::string path = dir.path("za.sys");
  ASSERT_TRUE(writeScenario(path, Compression::Zlib, data).ok());
  const std::string old = slurp(path);
  auto restore = [&] { std::ofstream(path, std::ios::binary | std::ios::trunc) << old; };
  Status first = writeScenario(path, Compression::Zlib, data, true);
  ASSERT_TRUE(first.ok()) << first.message;
  const std::string complete = slurp(path);
  {
    bool right = false;
    ASSERT_TRUE(std::unique_ptr<Reader>(Reader::open(path, ReadOptions(), &first)));
    EXPECT_EQ(Reader::open(path, ReadOptions(), &first)->dictionary().caseCount, 2 * kCases);
    EXPECT_EQ(Reader::open(path, ReadOptions(), &first)->dictionary().compression, Compression::Zlib);
    ASSERT_TRUE(readScenario(path, data, &right).ok());  // the first kCases, as before
    EXPECT_TRUE(right);
  }
  for (const Kind& kind : kKinds) {
    if (kind.what == Kind::New && !newReplacementInUse()) {
      std::printf("operator new is not this test's own here; its sweep is left out\n");
      continue;
    }
    const std::string what = std::string("zlib append, ") + kind.name;
    restore();
    arm(kind, 0);
    Status clean = writeScenario(path, Compression::Zlib, data, true);
    const long points = disarm(kind);
    ASSERT_TRUE(clean.ok()) << what << ": " << clean.message;
    int failed = 0, whole = 0;
    for (long k = 1; k <= points; ++k) {
      const std::string where = what + " point " + std::to_string(k) + "/" + std::to_string(points);
      restore();
      const Baseline base;
      Status st;
      try {
        arm(kind, k);
        st = writeScenario(path, Compression::Zlib, data, true);
        disarm(kind);
      } catch (const std::exception& e) {
        disarm(kind);
        ADD_FAILURE() << where << ": an exception escaped: " << e.what();
        continue;
      }
      const std::string message = std::move(st.message);
      { std::string gone; gone.swap(st.message); }
      base.expectBack(where, message);
      const std::string now = slurp(path);
      if (st.ok()) {
        EXPECT_TRUE(now == complete) << where << ": completed, but the file differs";
      } else {
        ++failed;
        EXPECT_GT(st.code, 0) << where;
        EXPECT_NE(message.find(path), std::string::npos) << where << ": the message does not name the file: " << message;
        if (now == complete && kind.what == Kind::FileOp && kind.mask == kova::seam::kOpClose) {
          ++whole;
        } else {
          EXPECT_TRUE(now == old) << where << ": a failed append changed the file to " << now.size() << " bytes ("
                                  << message << ")";
        }
      }
    }
    EXPECT_LE(whole, 1) << what;
    if (std::getenv("KOVA_SWEEP_VERBOSE")) std::printf("%s: %ld points, %d failed\n", what.c_str(), points, failed);
    if (kind.what != Kind::FileOp || (kind.mask != kova::seam::kOpTell && kind.mask != kova::seam::kOpOpen)) {
      EXPECT_GT(failed, 0) << what;
    }
  }
}

TEST_F(ModernSweep, ReaderOpenReadSeekUnderEveryFailure) {
  for (Compression comp : {Compression::None, Compression::ByteCode}) {
    const std::string path = dir.path("r" + std::to_string(static_cast<int>(comp)) + ".sys");
    const Status first = writeScenario(path, comp, data);
    ASSERT_TRUE(first.ok()) << first.message;
    for (const Kind& kind : kKinds) {
      if (kind.what == Kind::New && !newReplacementInUse()) {
        std::printf("operator new is not this test's own here; its sweep is left out\n");
        continue;
      }
      const std::string what = std::string(kind.name) + " compression " + std::to_string(static_cast<int>(comp));
      bool right = false;
      arm(kind, 0);
      Status clean = readScenario(path, data, &right);
      const long points = disarm(kind);
      ASSERT_TRUE(clean.ok()) << what << ": " << clean.message;
      ASSERT_TRUE(right) << what;
      int failed = 0;
      for (long k = 1; k <= points; ++k) {
        const std::string where = what + " point " + std::to_string(k) + "/" + std::to_string(points);
        const Baseline base;
        Status st;
        try {
          arm(kind, k);
          st = readScenario(path, data, &right);
          disarm(kind);
        } catch (const std::exception& e) {
          disarm(kind);
          ADD_FAILURE() << where << ": an exception escaped: " << e.what();
          continue;
        }
        const std::string message = std::move(st.message);
        { std::string gone; gone.swap(st.message); }
        base.expectBack(where, message);
        if (st.ok()) {
          EXPECT_TRUE(right) << where << ": completed with wrong values";
        } else {
          ++failed;
          EXPECT_GT(st.code, 0) << where;
          EXPECT_NE(message.find(path), std::string::npos) << where << ": the message does not name the file: " << message;
          if (kind.what != Kind::FileOp) {
            EXPECT_EQ(st.code, RC_OUT_OF_MEMORY) << where << ": " << message;
          }
        }
      }
      if (kind.what != Kind::FileOp || kind.mask == kova::seam::kOpOpen || kind.mask == kova::seam::kOpRead) {
        EXPECT_GT(failed, 0) << what;
      }
      if (std::getenv("KOVA_SWEEP_VERBOSE")) std::printf("reader %s: %ld points, %d failed\n", what.c_str(), points, failed);
    }
  }
}

}  // namespace
