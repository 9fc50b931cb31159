// Fuzz target: the input is opened as a system file for reading; the whole
// dictionary is queried, every case read, a few case numbers sought, and the
// file closed. The same input is then opened with modern::Reader, which
// reads every case into column buffers and seeks to ordinary and hostile
// case numbers. Any broken promise aborts.
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "modern/reader.h"

namespace {

bool modernReadStatusKnown(int16_t rc) {
  return kova_fuzz::isOneOf(rc, {RC_OK, RC_READ_FAILED, RC_CASE_DATA_CORRUPT, RC_OUT_OF_MEMORY});
}

// Reads in batches of 7 cases, every variable a column (numbers, or strings
// in the text form), at most limit cases.
bool readModernCases(kova::modern::Reader& r, std::int64_t limit) {
  bool ok = true;
  using kova::modern::ColumnBuffer;
  const auto& vars = r.dictionary().variables;
  constexpr std::int64_t kBatch = 7;
  std::vector<double> numbers(vars.size() * kBatch);
  std::vector<std::int64_t> offsets(vars.size() * (kBatch + 1));
  std::vector<std::string> texts(vars.size());
  std::vector<ColumnBuffer> cols(vars.size());
  for (std::size_t i = 0; i < vars.size(); ++i) {
    cols[i].variable = static_cast<std::int32_t>(i);
    if (vars[i].numeric()) {
      cols[i].numbers = &numbers[i * kBatch];
    } else {
      cols[i].text = &texts[i];
      cols[i].offsets = &offsets[i * (kBatch + 1)];
    }
  }
  for (std::int64_t done = 0; done < limit;) {
    for (std::string& t : texts) t.clear();
    std::int64_t got = -1;
    kova::modern::Status s = r.read(kBatch, cols.data(), cols.size(), &got);
    FUZZ_CHECK(modernReadStatusKnown(s.code));
    FUZZ_CHECK(got >= 0 && got <= kBatch);
    if (!s.ok() || got == 0) break;
    for (std::size_t i = 0; i < vars.size(); ++i)
      if (!vars[i].numeric()) FUZZ_CHECK(offsets[i * (kBatch + 1) + static_cast<std::size_t>(got)] == static_cast<std::int64_t>(texts[i].size()));
    done += got;
  }
  return ok;
}

bool exerciseModernRead(const std::string& path) {
  kova_fuzz::failed() = false;
  long live = kova::seam::liveBlocks();
  bool ok = true;
  {
    kova::modern::Status status;
    auto r = kova::modern::Reader::open(path, kova::modern::ReadOptions(), &status);
    FUZZ_CHECK((r != nullptr) == status.ok());
    FUZZ_CHECK(r != nullptr || kova_fuzz::openStatusKnown(status.code));
    if (r) {
      FUZZ_CHECK(readModernCases(*r, kova_fuzz::kMaxCases));
      const std::int64_t targets[] = {0, 1, 7, -1, 0x7FFFFFFF, std::int64_t(1) << 40, 3};
      for (std::int64_t t : targets) {
        kova::modern::Status s = r->seek(t);
        FUZZ_CHECK(kova_fuzz::isOneOf(s.code, {RC_OK, RC_BAD_FILE, RC_READ_FAILED, RC_OUT_OF_MEMORY}));
        FUZZ_CHECK(readModernCases(*r, 2));
      }
    }
  }
  FUZZ_CHECK(kova::seam::liveBlocks() == live);
  return ok && !kova_fuzz::failed();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = kova_fuzz::workDir() + "/input.kov";
  if (!kova_fuzz::writeInput(path, data, size)) return 0;
  if (!kova_fuzz::exerciseRead(path)) std::abort();
  if (!exerciseModernRead(path)) std::abort();
  return 0;
}
