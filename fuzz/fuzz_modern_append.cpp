// Fuzz target: the input is opened with modern::Writer::append, two cases
// of every variable are written (numbers, and strings in the text form as
// wide as each variable) and the file closed; when all of that succeeded,
// modern::Reader must open the result and find the two cases behind the
// ones before. Any broken promise aborts. Zlib inputs (compression 2) go
// through the zlib append: byte code behind the old end, new blocks and the
// trailer at the close.
#include <cstdlib>
#include <string>
#include <vector>

#include "core/constants.h"
#include "fuzz/fuzz_support.h"
#include "modern/reader.h"
#include "modern/writer.h"

namespace {

using kova::modern::ColumnBuffer;
using kova::modern::Status;

bool appendStatusKnown(int16_t rc) {
  return kova_fuzz::openStatusKnown(rc) || kova_fuzz::isOneOf(rc, {RC_WRITE_FAILED, RC_CASE_DATA_CORRUPT});
}

bool exerciseModernAppend(const std::string& path) {
  kova_fuzz::failed() = false;
  const long live = kova::seam::liveBlocks();
  bool ok = true;
  {
    Status st;
    auto w = kova::modern::Writer::append(path, kova::modern::WriteOptions(), &st);
    FUZZ_CHECK((w != nullptr) == st.ok());
    FUZZ_CHECK(w != nullptr || appendStatusKnown(st.code));
    if (w) {
      const auto& vars = w->dictionary().variables;
      const std::int64_t before = w->dictionary().caseCount;
      std::vector<double> numbers(vars.size() * 2, 1.5);
      std::vector<std::string> texts(vars.size());
      std::vector<std::int64_t> offsets(vars.size() * 3);
      std::vector<ColumnBuffer> cols(vars.size());
      for (std::size_t i = 0; i < vars.size(); ++i) {
        cols[i].variable = static_cast<std::int32_t>(i);
        if (vars[i].numeric()) {
          cols[i].numbers = &numbers[i * 2];
          numbers[i * 2 + 1] = kova::sysmisValue();
        } else {
          texts[i] = std::string(static_cast<std::size_t>(vars[i].width), 'z');
          offsets[i * 3] = 0;
          offsets[i * 3 + 1] = 1 < vars[i].width ? 1 : vars[i].width;
          offsets[i * 3 + 2] = vars[i].width;
          cols[i].text = &texts[i];
          cols[i].offsets = &offsets[i * 3];
        }
      }
      Status ws = w->write(2, cols.data(), cols.size());
      FUZZ_CHECK(appendStatusKnown(ws.code) || ws.code == RC_BUFFER_TOO_SMALL);
      Status cs = w->close();
      FUZZ_CHECK(appendStatusKnown(cs.code));
      w.reset();
      if (ws.ok() && cs.ok() && before >= 0 && before < kova_fuzz::kMaxCases) {
        Status rs;
        auto r = kova::modern::Reader::open(path, kova::modern::ReadOptions(), &rs);
        FUZZ_CHECK(r != nullptr || rs.code == RC_OUT_OF_MEMORY || rs.code == RC_BAD_FILE);
        if (r) FUZZ_CHECK(r->dictionary().caseCount == before + 2);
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
  if (!exerciseModernAppend(path)) std::abort();
  return 0;
}
