// modern::Writer: a FileDictionary checked and laid out (short names,
// segments, slots), the classic records written through records/ from a
// FileContext of this writer's own, the extension records from their codecs,
// and cases from column buffers.
//
// The file is written at its path directly; a create that fails, and a
// writer destroyed without close(), remove it (so a file of that name that
// was there before is gone as well).
#include "modern/writer.h"
#include "session/open_close.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "cases/byte_code.h"
#include "cases/case_append.h"
#include "cases/case_decoder.h"
#include "cases/case_encoder.h"
#include "cases/case_reader.h"
#include "cases/case_writer.h"
#include "cases/zlib_append.h"
#include "cases/zlib_block_writer.h"
#include "core/constants.h"
#include "core/file_context.h"
#include "dictionary/attributes.h"
#include "dictionary/value_labels.h"
#include "info/time_stamp.h"
#include "kovaio16.h"
#include "platform/memory.h"
#include "records/attributes_record.h"
#include "records/case_count64.h"
#include "records/dictionary_reader.h"
#include "records/display_params.h"
#include "records/header_layout.h"
#include "records/header_records.h"
#include "records/long_names.h"
#include "records/long_string_labels.h"
#include "records/long_string_missing.h"
#include "records/mr_sets.h"
#include "records/product_info.h"
#include "records/value_label_records.h"
#include "records/var_records.h"
#include "records/very_long_strings.h"
#include "text/encoding_choice.h"
#include "text/encoding_names.h"
#include "text/names.h"
#include "text/text_codec.h"

namespace kova {
namespace modern {
namespace {

constexpr std::int32_t kIntInfoValues[8] = {7, 5, 0, 720, 1, 1, 2, 2};
constexpr std::size_t kMaxVarLabelBytes = 256;     // this library's variable label limit
constexpr std::size_t kMaxValueLabelBytes = 120;   // type 3 and 7/21
constexpr std::size_t kMaxFileLabelBytes = 64;
constexpr std::size_t kDocumentLineBytes = 80;
constexpr std::size_t kZlibFeedBytes = 1 << 20;    // byte code handed to the block writer at once
constexpr std::size_t kCaseBatchBytes = 256 * 1024; // case images built column by column at once
// The same with more than one thread: batches whose plain or encoded bytes
// reach the file in one write each, past the stream's buffer.
constexpr std::size_t kThreadedBatchBytes = 1024 * 1024;
constexpr int kMaxThreads = 64;
// Room in front of an encoded batch for the block it completes.
constexpr std::size_t kPrefixBytes = kCodesPerBlock + 8 * kCodesPerBlock;

Status fail(std::int16_t code, std::string message) { return Status{code, std::move(message)}; }

// A failing status that does not name the file yet gets its path in front.
// Without memory for that the message stays as it is.
void nameFile(const std::string& path, Status& status) noexcept {
  if (status.ok()) return;
  try {
    if (status.message.find(path) == std::string::npos) status.message = path + ": " + status.message;
  } catch (const std::bad_alloc&) {
  }
}

// Names the file in the status of a public call on the way out.
class NamesFileOnFailure {
 public:
  NamesFileOnFailure(const std::string& path, Status& status) noexcept : path_(path), status_(status) {}
  ~NamesFileOnFailure() { nameFile(path_, status_); }
  NamesFileOnFailure(const NamesFileOnFailure&) = delete;
  NamesFileOnFailure& operator=(const NamesFileOnFailure&) = delete;

 private:
  const std::string& path_;
  Status& status_;
};

std::string varWhat(const Variable& v, std::size_t i) {
  return "variable " + std::to_string(i + 1) + " '" + v.name + "'";
}

// The writer's view of one variable after the checks: texts in the file's
// encoding, its short names and its slots.
struct PreparedVar {
  std::string fileName;   // the long name in the file's encoding
  std::string label;      // in the file's encoding; hasLabel tells if set
  bool hasLabel = false;
  std::vector<std::string> valueTexts;   // string value labels' values, file encoding
  std::vector<std::string> valueLabels;  // every value label, file encoding
  std::vector<std::string> missingTexts; // string missing values, file encoding
  ShortNames names;
  std::vector<SegmentPlacement> segments;  // only for width > 255
  std::int32_t firstSlot = 0;              // 0-based
  std::int32_t slots = 1;
  std::int32_t firstRecord = 0;            // 1-based dictionary index
};

// The threads of WriteOptions::threads; false when out of range.
bool resolveThreads(int requested, unsigned* threads) noexcept {
  if (requested < 0 || requested > kMaxThreads) return false;
  if (requested > 0) {
    *threads = static_cast<unsigned>(requested);
  } else {
    const unsigned hw = std::thread::hardware_concurrency();
    *threads = std::max(1u, std::min(4u, hw > 1 ? hw - 1 : 1u));
  }
  return true;
}

bool isDefaultFormat(const Format& f) noexcept {
  const Format d;
  return f.type == d.type && f.width == d.width && f.decimals == d.decimals;
}

}  // namespace

struct Writer::State {
  std::string path;
  WriteOptions options;
  FileDictionary dict;
  const EncodingInfo* encoding = nullptr;
  TextEncoder encoder;
  std::vector<PreparedVar> vars;
  Owned<FileContext> ctx;
  std::int32_t caseSlots = 0;
  std::int64_t count64Offset = 0;
  std::int64_t cases = 0;
  std::int64_t casesBefore = 0;  // an append's: the count of the file it opened
  bool failed = false;
  bool closed = false;
  bool fileOpen = false;
  bool removeOnFailure = true;  // false when appending: the file was someone's before
  bool zlibAppendOpen = false;  // an append to zlib data whose open completed
  std::vector<unsigned char> image;  // one case
  std::vector<unsigned char> batch;  // the images of up to kCaseBatchBytes of cases
  std::vector<char> scratch;         // one string value in the file's encoding
  // zlib: byte code gathered in memory, handed to the block writer.
  std::unique_ptr<ZlibBlockWriter> zlib;
  std::vector<unsigned char> zbuf;  // fixed size; zlen bytes in use
  std::size_t zlen = 0;
  unsigned char control[kCodesPerBlock] = {};
  unsigned char items[kCodesPerBlock][8] = {};
  int used = 0;
  int itemCount = 0;
  // A run encoder (runEncoder): cases go to run instead of a file.
  std::unique_ptr<CaseRunEncoder> runCoder;
  std::vector<unsigned char> run;
  std::int64_t runCases = 0;
  unsigned threads = 1;  // options.threads resolved

  // The columns of one write() call, as the batches read them.
  struct Columns {
    std::vector<const ColumnBuffer*> byVar;
    std::vector<std::size_t> run;  // at a run of row-major numbers' first variable: its length, 0 behind
    bool strings = false;
  };
  // A batch of cases on its way through the threads: its images, built by
  // a worker (or by the calling thread when strings are among them), and
  // their byte code.
  struct Batch {
    std::int64_t first = 0;  // row of the columns
    std::size_t count = 0;
    int phase = 0;           // code index of its first slot in its control block
    bool built = false;      // the images are there already
    bool done = false;       // the worker is through with it
    std::vector<unsigned char> images;
    std::vector<unsigned char> out;  // kPrefixBytes, then the byte code's whole blocks
    SlotPiece piece;
  };
  struct Pool;
  std::unique_ptr<Pool> pool;      // made at the first write() that needs it
  const Columns* current = nullptr;  // the write() in progress, for the workers

  ~State() {
    pool.reset();  // joins the workers
    if (fileOpen) {
      // An append to zlib data that does not reach its close: the byte code
      // written behind the old end goes again.
      if (zlibAppendOpen) finishZlibAppend(*ctx, false);
      ctx->stream.close();
      if (removeOnFailure) File::remove(path.c_str());
    }
  }

  // UTF-8 text into the file's encoding, at most limit bytes (cut at a
  // character boundary with truncate). False with *error set.
  bool toFile(const std::string& in, std::size_t limit, std::string* out, std::string* error) {
    // No encoding here makes a text more than twice its UTF-8 length.
    const std::size_t capacity = std::min(limit, in.size() * 2 + 16);
    out->resize(capacity == 0 ? 1 : capacity);
    EncodeOptions eo;
    eo.truncate = options.truncate;
    TextResult r = encoder.encode(in.data(), in.size(), &(*out)[0], capacity, eo);
    if (!r.ok()) {
      *error = std::string(textStatusName(r.status)) + " at byte " + std::to_string(r.offset) +
               (r.status == TextStatus::TooLong ? " (limit " + std::to_string(limit) + " bytes)" : "");
      return false;
    }
    out->resize(r.written);
    return true;
  }

  Status scanExisting();
  // The dictionary to write, as given but for what the file will say, and
  // the encoder of the encoding options names.
  Status begin(const FileDictionary& dictionary);
  Status check();
  Status layout();
  Status buildClassicDictionary();
  Status writeDictionary();
  Status writeExtensions();
  Status fillString(const ColumnBuffer& c, const Variable& v, const PreparedVar& p, std::int64_t row,
                    unsigned char* slot);
  bool emitCases(const unsigned char* cases, std::size_t count);
  void fillNumbers(const Columns& cols, std::int64_t first, std::size_t k, unsigned char* cases) const noexcept;
  std::size_t fillStrings(const Columns& cols, std::int64_t first, std::size_t k, unsigned char* cases,
                          Status* refused);
  Status writeThreaded(std::int64_t count, const Columns& cols, std::size_t batchCases);
  void buildBatch(Batch& b) const noexcept;
  bool putBatch(Batch& b);
  bool zlibEncodeCase(const unsigned char* src);
  bool zlibFlush(bool all);
};

// ---------------------------------------------------------------- checks

Status Writer::State::begin(const FileDictionary& dictionary) {
  dict = dictionary;
  dict.caseCount = 0;
  dict.compression = options.compression;
  dict.swapped = false;
  dict.warnings.clear();
  encoding = encodingByName(options.encoding);
  if (encoding == nullptr) return fail(RC_BAD_FILE, "unknown encoding '" + options.encoding + "'");
  dict.encoding = std::string(writerMarks(*encoding).recordName);
  if (!encoder.open(*encoding))
    return fail(RC_BAD_FILE, std::string("encoding '") + options.encoding + "': " + encoder.lastError());
  return Status{};
}

Status Writer::State::check() {
  const std::vector<Variable>& vs = dict.variables;
  if (vs.empty()) return fail(RC_NO_VARIABLES_DEFINED, "the dictionary holds no variable");
  TextEncoder* nameEncoder = encoding == &utf8Encoding() ? nullptr : &encoder;
  std::unordered_set<std::string> folded;
  vars.resize(vs.size());
  std::string err;
  for (std::size_t i = 0; i < vs.size(); ++i) {
    const Variable& v = vs[i];
    PreparedVar& p = vars[i];
    const std::string what = varWhat(v, i);
    const NameCheck nc = checkName(v.name, nameEncoder);
    if (!nc.ok())
      return fail(RC_BAD_VAR_NAME, what + ": name: " + nameProblemText(nc.problem));
    char buf[RepairedName::kCapacity * 2];
    const std::size_t n = foldName(v.name, buf, sizeof buf);
    if (!folded.insert(std::string(buf, std::min(n, sizeof buf))).second)
      return fail(RC_VAR_NAME_TAKEN, what + ": name: another variable has this name (ignoring case)");
    if (!toFile(v.name, kMaxNameBytes, &p.fileName, &err))
      return fail(RC_BAD_VAR_NAME, what + ": name: " + err);
    if (v.width < 0 || v.width > kMaxStringWidth)
      return fail(RC_BAD_VAR_TYPE, what + ": width " + std::to_string(v.width) + " outside 0..32767");

    // Formats: a string left at the model's default gets A of its width.
    Variable& mv = dict.variables[i];
    if (!v.numeric()) {
      const std::int16_t w = static_cast<std::int16_t>(v.width);
      if (isDefaultFormat(mv.print)) mv.print = Format{1, w, 0};
      if (isDefaultFormat(mv.write)) mv.write = Format{1, w, 0};
    }
    for (int k = 0; k < 2; ++k) {
      const Format& f = k == 0 ? mv.print : mv.write;
      bool ok;
      if (v.width <= kMaxSegmentWidth)
        ok = formatAccepted(v.width, f.type, f.decimals, f.width, k == 0);
      else
        ok = (f.type == 1 && f.width == v.width && f.decimals == 0) ||
             (f.type == 2 && f.width == 2 * v.width && f.decimals == 0);
      if (!ok)
        return fail(k == 0 ? RC_BAD_PRINT_FORMAT : RC_BAD_WRITE_FORMAT,
                    what + (k == 0 ? ": print" : ": write") + " format " + std::to_string(f.type) + "/" +
                        std::to_string(f.width) + "." + std::to_string(f.decimals) + " not valid for it");
    }

    // Display parameters left as the model makes them: the writer's defaults
    // (numbers: scale, 8, right; strings: nominal, the print width, left).
    {
      const Variable fresh;
      if (mv.measure == fresh.measure && mv.displayWidth == fresh.displayWidth && mv.alignment == fresh.alignment) {
        mv.measure = v.numeric() ? Measure::Scale : Measure::Nominal;
        if (!v.numeric()) {
          mv.displayWidth = mv.print.width;
          mv.alignment = Alignment::Left;
        }
      }
    }

    if (v.label) {
      p.hasLabel = !v.label->empty();
      if (!toFile(*v.label, kMaxVarLabelBytes, &p.label, &err)) return fail(RC_BAD_FILE, what + ": label: " + err);
    }

    // Value labels.
    for (std::size_t k = 0; k < v.valueLabels.size(); ++k) {
      const ValueLabel& vl = v.valueLabels[k];
      const std::string lw = what + ": value label " + std::to_string(k + 1);
      std::string label;
      if (!toFile(vl.label, kMaxValueLabelBytes, &label, &err)) return fail(RC_BAD_FILE, lw + ": label: " + err);
      if (label.empty()) return fail(RC_BAD_FILE, lw + ": label: empty");
      p.valueLabels.push_back(label);
      if (!v.numeric()) {
        std::string value;
        if (!toFile(vl.text, static_cast<std::size_t>(v.width), &value, &err))
          return fail(RC_STRING_TOO_LONG, lw + ": value: " + err);
        p.valueTexts.push_back(value);
      }
    }
    if (v.numeric() && v.valueLabels.size() > static_cast<std::size_t>(kMaxLabelPairs))
      return fail(RC_OUT_OF_MEMORY, what + ": more than 5038 value labels");

    // Missing values.
    const MissingValues& m = v.missing;
    if (v.numeric()) {
      if (!m.texts.empty()) return fail(RC_BAD_MISSING_SPEC, what + ": missing values: texts for a number");
      if (m.numbers.size() > (m.hasRange ? 1u : 3u))
        return fail(RC_BAD_MISSING_SPEC, what + ": missing values: too many values");
      if (m.hasRange && !(m.low <= m.high))
        return fail(RC_BAD_MISSING_SPEC, what + ": missing values: reversed range");
    } else {
      if (m.hasRange || !m.numbers.empty())
        return fail(RC_BAD_MISSING_SPEC, what + ": missing values: numbers or a range for a string");
      if (m.texts.size() > 3) return fail(RC_BAD_MISSING_SPEC, what + ": missing values: more than three");
      const std::size_t limit = std::min<std::size_t>(static_cast<std::size_t>(v.width), 8);
      for (const std::string& t : m.texts) {
        std::string value;
        if (!toFile(t, limit, &value, &err)) return fail(RC_BAD_MISSING_SPEC, what + ": missing value: " + err);
        p.missingTexts.push_back(value);
      }
    }
    if (static_cast<int>(v.measure) < 0 || static_cast<int>(v.measure) > 3 ||
        static_cast<int>(v.alignment) < 0 || static_cast<int>(v.alignment) > 2 || v.displayWidth < 0)
      return fail(RC_BAD_FILE, what + ": display parameters out of range");
  }
  if (dict.weightVariable >= 0 &&
      (dict.weightVariable >= static_cast<std::int32_t>(vs.size()) || !vs[dict.weightVariable].numeric()))
    return fail(RC_BAD_WEIGHT_VAR, "the weight variable " + std::to_string(dict.weightVariable) +
                                       " is no numeric variable");
  return Status{};
}

Status Writer::State::layout() {
  const NameEncoding ne = nameEncodingOf(*encoding);
  std::vector<ShortNameRequest> req(vars.size());
  for (std::size_t i = 0; i < vars.size(); ++i) {
    req[i].longName = vars[i].fileName;
    req[i].previousShortName = dict.variables[i].shortName;
    req[i].width = dict.variables[i].width;
  }
  std::vector<ShortNames> names = generateShortNames(req, ne);
  std::int64_t slot = 0, record = 1;
  for (std::size_t i = 0; i < vars.size(); ++i) {
    PreparedVar& p = vars[i];
    Variable& v = dict.variables[i];
    p.names = names[i];
    p.slots = v.numeric() ? 1 : totalSlots(v.width);
    if (v.width > kMaxSegmentWidth) p.segments = segmentPlacements(v.width);
    p.firstSlot = static_cast<std::int32_t>(slot);
    p.firstRecord = static_cast<std::int32_t>(record);
    slot += p.slots;
    record += p.slots;
    v.shortName = p.names.shortName;
    v.layout.firstSlot = p.firstSlot;
    v.layout.slots = p.slots;
    v.layout.segments = v.width > kMaxSegmentWidth ? segmentCount(v.width) : 1;
  }
  if (slot > kMaxCaseSlots)
    return fail(RC_OUT_OF_MEMORY, "a case of " + std::to_string(slot) + " slots exceeds the limit of " +
                                      std::to_string(kMaxCaseSlots));
  caseSlots = static_cast<std::int32_t>(slot);
  dict.caseSlots = caseSlots;
  return Status{};
}

// ------------------------------------------------------- classic records

Status Writer::State::buildClassicDictionary() {
  Dictionary& d = ctx->dict;
  ValueLabelSet** lastSet = &d.labelSets;
  auto addEntry = [&](const std::string& name, std::int32_t type, std::int32_t slotIndex) -> VarEntry* {
    VarEntry* e = kova::create<VarEntry>();
    if (e == nullptr) return nullptr;
    std::memcpy(e->name, name.data(), std::min<std::size_t>(name.size(), 8));
    e->varType = type;
    e->slotIndex = slotIndex;
    if (d.vars.lastVar == nullptr) d.vars.firstVar = e;
    else d.vars.lastVar->next = e;
    d.vars.lastVar = e;
    return e;
  };
  const Status oom = fail(RC_OUT_OF_MEMORY, "out of memory building the dictionary records");
  for (std::size_t i = 0; i < vars.size(); ++i) {
    const Variable& v = dict.variables[i];
    PreparedVar& p = vars[i];
    const std::int32_t recWidth = v.width > kMaxSegmentWidth ? kMaxSegmentWidth : v.width;
    VarEntry* e = addEntry(p.names.shortName, recWidth, p.firstRecord);
    if (e == nullptr) return oom;
    if (v.width > kMaxSegmentWidth) {
      e->printFormat = e->writeFormat = formatWord(1, 0, static_cast<std::int16_t>(kMaxSegmentWidth));
    } else {
      e->printFormat = formatWord(v.print.type, v.print.decimals, v.print.width);
      e->writeFormat = formatWord(v.write.type, v.write.decimals, v.write.width);
    }
    if (p.hasLabel) {
      e->label = copyText(p.label.c_str(), p.label.size());
      if (e->label == nullptr) return oom;
      e->hasLabel = 1;
      e->labelLength = static_cast<std::int32_t>(p.label.size());
    }
    const MissingValues& m = v.missing;
    if (v.numeric()) {
      int k = 0;
      if (m.hasRange) {
        const double low = std::isinf(m.low) && m.low < 0 ? lowestValue() : m.low;
        const double high = std::isinf(m.high) && m.high > 0 ? highestValue() : m.high;
        std::memcpy(e->missingValues[k++], &low, 8);
        std::memcpy(e->missingValues[k++], &high, 8);
      }
      for (double x : m.numbers) std::memcpy(e->missingValues[k++], &x, 8);
      e->missingCode = m.hasRange ? -(k) : k;
    } else if (v.width <= 8 && !p.missingTexts.empty()) {
      int k = 0;
      for (const std::string& t : p.missingTexts) {
        std::memset(e->missingValues[k], ' ', static_cast<std::size_t>(v.width));
        std::memcpy(e->missingValues[k], t.data(), t.size());
        e->missingValues[k][v.width] = 0;
        ++k;
      }
      e->missingCode = k;
    }
    // Segments 2..n of a very long string.
    for (std::size_t s = 1; s < p.segments.size(); ++s) {
      const SegmentPlacement& sp = p.segments[s];
      VarEntry* se = addEntry(p.names.segmentNames[s - 1], sp.width, p.firstRecord + sp.slotOffset / 8);
      if (se == nullptr) return oom;
      se->printFormat = se->writeFormat = formatWord(1, 0, static_cast<std::int16_t>(sp.width));
    }
    // Type 3/4: numbers, and strings up to 8 bytes.
    if (!v.valueLabels.empty() && v.width <= 8) {
      ValueLabelSet* set = kova::create<ValueLabelSet>();
      if (set == nullptr) return oom;
      *lastSet = set;
      lastSet = &set->next;
      const std::size_t n = v.valueLabels.size();
      set->typeClass = v.numeric() ? kNumericClass : kStringClass;
      set->values = allocArray<LabelValue>(n);
      set->labels = static_cast<char**>(allocZeroed(n * sizeof(char*)));
      set->members = kova::create<LabelMember>();
      if (set->values == nullptr || set->labels == nullptr || set->members == nullptr) return oom;
      set->pairCount = static_cast<std::int32_t>(n);
      set->members->slotIndex = p.firstRecord;
      for (std::size_t k = 0; k < n; ++k) {
        LabelValue& lv = set->values[k];
        std::memset(lv.bytes, 0, sizeof lv.bytes);
        if (v.numeric()) {
          std::memcpy(lv.bytes, &v.valueLabels[k].number, 8);
        } else {
          std::memset(lv.bytes, ' ', 8);
          std::memcpy(lv.bytes, p.valueTexts[k].data(), p.valueTexts[k].size());
        }
        set->labels[k] = copyText(p.valueLabels[k].c_str(), p.valueLabels[k].size());
        if (set->labels[k] == nullptr) return oom;
      }
    }
  }
  d.caseSize = static_cast<std::uint16_t>(caseSlots);
  d.weightIndex = dict.weightVariable >= 0 ? vars[dict.weightVariable].firstRecord : 0;
  return Status{};
}

Status Writer::State::writeDictionary() {
  FileContext& c = *ctx;
  const Status wf = fail(RC_WRITE_FAILED, "write failed: " + path);
  c.header.intInfo = allocArray<std::int32_t>(8);
  c.header.floatInfo = allocArray<double>(3);
  if (c.header.intInfo == nullptr || c.header.floatInfo == nullptr)
    return fail(RC_OUT_OF_MEMORY, "out of memory");
  std::memcpy(c.header.intInfo, kIntInfoValues, sizeof kIntInfoValues);
  c.header.intInfo[7] = writerMarks(*encoding).characterCode;
  c.header.floatInfo[0] = sysmisValue();
  c.header.floatInfo[1] = highestValue();
  c.header.floatInfo[2] = lowestValue();
  makeTimeStamp(c.header.timeStamp);
  dict.creationDate.assign(c.header.timeStamp, 9);
  dict.creationTime.assign(c.header.timeStamp + 9, 8);
  c.header.compression = options.compression == Compression::None ? 0 : 1;
  c.header.caseCount = 0;
  if (dict.fileLabel) {
    std::string label, err;
    if (!toFile(*dict.fileLabel, kMaxFileLabelBytes, &label, &err))
      return fail(RC_BAD_FILE, "file label: " + err);
    std::memcpy(c.header.idString, label.data(), label.size());
  }
  Status s = buildClassicDictionary();
  if (!s.ok()) return s;

  if (writeHeader(c.stream, c.header, c.dict, c.aux) != RC_OK) return wf;
  if (options.compression == Compression::Zlib) {
    const std::int32_t two = 2;
    if (!c.stream.seek(0, File::Whence::Set) || !c.stream.write("$FL3", 4) ||
        !c.stream.seek(kCompressionOffset, File::Whence::Set) || !c.stream.write(&two, 4) ||
        !c.stream.seek(kHeaderSize, File::Whence::Set))
      return wf;
  }
  if (writeVarRecords(c.stream, c.dict) != RC_OK) return wf;
  if (writeValueLabelRecords(c.stream, c.dict) != RC_OK) return wf;
  if (!dict.documents.empty()) {
    std::string doc;
    appendInt32(doc, kRecordDocument, false);
    appendInt32(doc, static_cast<std::int32_t>(dict.documents.size()), false);
    for (std::size_t k = 0; k < dict.documents.size(); ++k) {
      std::string line, err;
      if (!toFile(dict.documents[k], kDocumentLineBytes, &line, &err))
        return fail(RC_BAD_FILE, "document line " + std::to_string(k + 1) + ": " + err);
      line.resize(kDocumentLineBytes, ' ');
      doc += line;
    }
    if (!c.stream.write(doc.data(), doc.size())) return wf;
  }
  if (writeIntInfo(c.stream, c.header) != RC_OK || writeFloatInfo(c.stream, c.header) != RC_OK) return wf;
  s = writeExtensions();
  if (!s.ok()) return s;
  if (writeTerminator(c.stream) != RC_OK) return wf;
  c.dataStart = c.stream.position();
  return Status{};
}

Status Writer::State::writeExtensions() {
  FileContext& c = *ctx;
  std::string out, err;
  const Status wf = fail(RC_WRITE_FAILED, "write failed: " + path);
  auto put = [&](const std::string& rec) { return rec.empty() || c.stream.write(rec.data(), rec.size()); };
  auto longNameOf = [&](std::size_t i) -> const std::string& { return vars[i].fileName; };

  // 7/5
  if (dict.variableSets && !dict.variableSets->empty()) {
    std::string text;
    if (!toFile(*dict.variableSets, 1u << 30, &text, &err)) return fail(RC_BAD_FILE, "variable sets: " + err);
    if (!put(encodeTextRecord(5, text, false))) return wf;
  }
  // 7/7 and 7/19: the variables by short name; a name may be given long or short.
  std::vector<MrSet> older, newer;
  for (const MrSet& set : dict.mrSets) {
    MrSet m = set;
    std::string text;
    if (!toFile(set.name, kMaxNameBytes, &m.name, &err) || !toFile(set.label, 1u << 20, &m.label, &err) ||
        !toFile(set.countedValue, 1u << 20, &m.countedValue, &err))
      return fail(RC_BAD_FILE, "multiple-response set '" + set.name + "': " + err);
    for (std::string& name : m.variables) {
      std::size_t found = vars.size();
      for (std::size_t i = 0; i < vars.size() && found == vars.size(); ++i)
        if (sameName(name, dict.variables[i].name) || sameName(name, vars[i].names.shortName)) found = i;
      if (found == vars.size())
        return fail(RC_NO_SUCH_VARIABLE, "multiple-response set '" + set.name + "': no variable '" + name + "'");
      name = vars[found].names.shortName;
    }
    (belongsToCountedLabelsRecord(m) ? newer : older).push_back(std::move(m));
  }
  out.clear();
  if (!emitMrSets(older, kSubtypeMrSets, false, out, &err)) return fail(RC_BAD_FILE, "multiple-response sets: " + err);
  if (!put(out)) return wf;
  // 7/10
  if (dict.productInfo && !dict.productInfo->empty()) {
    std::string text;
    if (!toFile(*dict.productInfo, 1u << 30, &text, &err)) return fail(RC_BAD_FILE, "product info: " + err);
    if (!put(encodeProductInfo(text, false))) return wf;
  }
  // 7/11
  std::vector<DisplayVariable> dv(vars.size());
  for (std::size_t i = 0; i < vars.size(); ++i) {
    const Variable& v = dict.variables[i];
    dv[i].width = v.width;
    dv[i].params.measure = static_cast<std::int32_t>(v.measure);
    dv[i].params.width = v.displayWidth;
    dv[i].params.alignment = static_cast<std::int32_t>(v.alignment);
  }
  if (!put(encodeDisplayParams(displayGroupsForWriting(dv), false))) return wf;
  // 7/13
  std::vector<LongNamePair> pairs(vars.size());
  for (std::size_t i = 0; i < vars.size(); ++i) pairs[i] = LongNamePair{vars[i].names.shortName, longNameOf(i)};
  if (longNamesNeeded(pairs)) {
    const std::string rec = encodeLongNames(pairs, false);
    if (rec.empty()) return fail(RC_BAD_VAR_NAME, "long names cannot be written");
    if (!put(rec)) return wf;
  }
  // 7/14
  std::vector<VeryLongString> vls;
  for (std::size_t i = 0; i < vars.size(); ++i)
    if (dict.variables[i].width > kMaxSegmentWidth)
      vls.push_back(VeryLongString{vars[i].names.shortName, dict.variables[i].width});
  if (!vls.empty() && !put(encodeVeryLongStrings(vls, false))) return wf;
  // 7/16
  count64Offset = c.stream.position() + static_cast<std::int64_t>(kCaseCount64ValueOffset);
  if (!put(encodeCaseCount64(0, false))) return wf;
  // 7/17
  auto encodeAttributes = [&](const std::vector<Attribute>& in, std::vector<Attribute>* outAttrs,
                              const std::string& owner) -> Status {
    for (const Attribute& a : in) {
      Attribute e;
      if (!toFile(a.name, kMaxNameBytes, &e.name, &err)) return fail(RC_BAD_FILE, owner + ": attribute name: " + err);
      for (const std::string& val : a.values) {
        std::string t;
        if (!toFile(val, kMaxAttributeValueBytes, &t, &err))
          return fail(RC_BAD_FILE, owner + ": attribute '" + a.name + "': " + err);
        e.values.push_back(std::move(t));
      }
      outAttrs->push_back(std::move(e));
    }
    return Status{};
  };
  {
    std::vector<Attribute> fa;
    Status s = encodeAttributes(dict.fileAttributes, &fa, "file");
    if (!s.ok()) return s;
    out.clear();
    if (!emitFileAttributes(fa, false, out, &err)) return fail(RC_BAD_FILE, "file attributes: " + err);
    if (!put(out)) return wf;
  }
  // 7/18
  {
    std::vector<VariableAttributes> va;
    for (std::size_t i = 0; i < vars.size(); ++i) {
      const Variable& v = dict.variables[i];
      if (v.attributes.empty() && v.role == VariableRole::Input) continue;
      VariableAttributes a;
      a.variable = longNameOf(i);
      a.role = v.role;  // every var-set written starts with the role
      Status s = encodeAttributes(v.attributes, &a.attributes, varWhat(v, i));
      if (!s.ok()) return s;
      va.push_back(std::move(a));
    }
    out.clear();
    if (!emitVariableAttributes(va, false, out, &err)) return fail(RC_BAD_FILE, "variable attributes: " + err);
    if (!put(out)) return wf;
  }
  // 7/19
  out.clear();
  if (!emitMrSets(newer, kSubtypeMrSetsCountedLabels, false, out, &err))
    return fail(RC_BAD_FILE, "multiple-response sets: " + err);
  if (!put(out)) return wf;
  // 7/20
  if (!put(encodeTextRecord(20, std::string(writerMarks(*encoding).recordName), false))) return wf;
  // 7/21 and 7/22
  std::vector<LongStringLabelSet> lsl;
  std::vector<LongStringMissing> lsm;
  for (std::size_t i = 0; i < vars.size(); ++i) {
    const Variable& v = dict.variables[i];
    if (v.width <= 8) continue;
    if (!v.valueLabels.empty()) {
      LongStringLabelSet set;
      set.variable = longNameOf(i);
      set.width = v.width;
      for (std::size_t k = 0; k < v.valueLabels.size(); ++k)
        set.labels.push_back(LongStringLabel{vars[i].valueTexts[k], vars[i].valueLabels[k]});
      lsl.push_back(std::move(set));
    }
    if (!vars[i].missingTexts.empty()) lsm.push_back(LongStringMissing{longNameOf(i), vars[i].missingTexts});
  }
  out.clear();
  if (!emitLongStringLabels(lsl, false, out, &err)) return fail(RC_BAD_FILE, "long string value labels: " + err);
  if (!put(out)) return wf;
  out.clear();
  if (!emitLongStringMissing(lsm, false, out, &err)) return fail(RC_BAD_FILE, "long string missing values: " + err);
  if (!put(out)) return wf;
  return Status{};
}

// ------------------------------------------------------------------ cases

Status Writer::State::fillString(const ColumnBuffer& c, const Variable& v, const PreparedVar& p,
                                 std::int64_t row, unsigned char* slot) {
  const char* in;
  std::size_t n;
  if (c.fixed != nullptr) {
    in = c.fixed + static_cast<std::size_t>(row) * c.fixedWidth;
    n = c.fixedWidth;
    while (n > 0 && in[n - 1] == ' ') --n;
  } else {
    const std::int64_t a = c.offsets[row], b = c.offsets[row + 1];
    if (a < 0 || b < a || static_cast<std::uint64_t>(b) > c.text->size())
      return fail(RC_BAD_FILE, varWhat(v, static_cast<std::size_t>(c.variable)) + ", row " + std::to_string(row) +
                                   ": offsets outside the text");
    in = c.text->data() + a;
    n = static_cast<std::size_t>(b - a);
  }
  EncodeOptions eo;
  eo.truncate = options.truncate;
  const std::size_t width = static_cast<std::size_t>(v.width);
  TextResult r = encoder.encode(in, n, scratch.data(), width, eo);
  if (!r.ok())
    return fail(r.status == TextStatus::TooLong ? RC_STRING_TOO_LONG : RC_BAD_FILE,
                varWhat(v, static_cast<std::size_t>(c.variable)) + ", row " + std::to_string(row) + ": " +
                    textStatusName(r.status));
  if (p.segments.empty()) {
    std::memcpy(slot, scratch.data(), r.written);
    std::memset(slot + r.written, ' ', static_cast<std::size_t>(p.slots) * 8 - r.written);
  } else {
    packStringValue(std::string_view(scratch.data(), r.written), v.width, slot);
  }
  return Status{};
}

bool Writer::State::zlibFlush(bool all) {
  if (zlen == 0 || (!all && zlen < kZlibFeedBytes)) return true;
  const ZlibResult r = zlib->write(zbuf.data(), zlen);
  zlen = 0;
  return r.ok();
}

// Appends the pending control block (codes up to used, the rest filler)
// and its data items to zbuf.
static void putBlock(std::vector<unsigned char>& zbuf, std::size_t& zlen, unsigned char* control, int used,
                     const unsigned char (*items)[8], int itemCount) noexcept {
  std::memset(control + used, kCodeFiller, static_cast<std::size_t>(kCodesPerBlock - used));
  std::memcpy(zbuf.data() + zlen, control, kCodesPerBlock);
  zlen += kCodesPerBlock;
  std::memcpy(zbuf.data() + zlen, items, static_cast<std::size_t>(itemCount) * 8);
  zlen += static_cast<std::size_t>(itemCount) * 8;
}

// The byte code of one case into zbuf, with the codes of encodeValue and
// the block framing of cases/case_encoder (control block of eight codes,
// then its data items).
bool Writer::State::zlibEncodeCase(const unsigned char* src) {
  unsigned char sysmis[8];
  const double sm = ctx->header.sysmisValue;
  std::memcpy(sysmis, &sm, 8);
  for (std::int32_t i = 0; i < caseSlots; ++i, src += 8) {
    if (used == kCodesPerBlock) {
      putBlock(zbuf, zlen, control, used, items, itemCount);
      used = itemCount = 0;
    }
    const unsigned char code = encodeValue(src, sysmis);
    control[used++] = code;
    if (code == kCodeData) std::memcpy(items[itemCount++], src, 8);
  }
  return zlibFlush(false);
}

// Writes count case images that lie one behind the other (a run encoder
// keeps them in its run instead).
bool Writer::State::emitCases(const unsigned char* cases, std::size_t count) {
  const std::size_t bytes = image.size();
  if (runCoder) {
    if (options.compression == Compression::None)
      run.insert(run.end(), cases, cases + count * bytes);
    else
      runCoder->encode(cases, count, &run);
    runCases += static_cast<std::int64_t>(count);
    return true;
  }
  switch (options.compression) {
    case Compression::None:
      return ctx->stream.write(cases, count * bytes);
    case Compression::ByteCode:
      for (std::size_t i = 0; i < count; ++i)
        if (encodeCase(*ctx, cases + i * bytes) != RC_OK) return false;
      return true;
    case Compression::Zlib:
      for (std::size_t i = 0; i < count; ++i)
        if (!zlibEncodeCase(cases + i * bytes)) return false;
      return true;
  }
  return false;
}

// ------------------------------------------------------- threaded batches

// The writer's workers and the batches they share with the calling thread.
// Every batch's memory is allocated here, on the calling thread; the workers
// allocate nothing and touch no file.
struct Writer::State::Pool {
  Pool(State& s, unsigned threads, std::size_t imageBytes, std::size_t outBytes) : batches(2 * threads) {
    for (Batch& b : batches) {
      b.images.assign(imageBytes, 0);
      b.out.assign(outBytes, 0);
    }
    queue.assign(batches.size(), 0);
    try {
      for (unsigned t = 0; t < threads; ++t) workers.emplace_back([this, &s] { loop(s); });
    } catch (...) {
      stopAll();
      throw;
    }
  }
  ~Pool() { stopAll(); }

  void stopAll() noexcept {
    {
      std::lock_guard<std::mutex> lock(m);
      stop = true;
    }
    work.notify_all();
    for (std::thread& t : workers) t.join();
    workers.clear();
  }

  void loop(const State& s) noexcept {
    for (;;) {
      Batch* b;
      {
        std::unique_lock<std::mutex> lock(m);
        work.wait(lock, [this] { return stop || head != tail; });
        if (head == tail) return;  // stopped with nothing queued
        b = &batches[queue[head++ % queue.size()]];
      }
      s.buildBatch(*b);
      {
        std::lock_guard<std::mutex> lock(m);
        b->done = true;
      }
      finished.notify_all();
    }
  }

  // Calling thread: hands batch i to the workers.
  void send(std::size_t i) {
    {
      std::lock_guard<std::mutex> lock(m);
      batches[i].done = false;
      queue[tail++ % queue.size()] = i;
    }
    work.notify_one();
  }
  // Calling thread: batch i when the workers are through with it. One that
  // no worker has taken up yet the calling thread builds itself, rather
  // than wait for a worker to be scheduled.
  Batch& wait(const State& s, std::size_t i) {
    std::unique_lock<std::mutex> lock(m);
    if (!batches[i].done && head != tail && queue[head % queue.size()] == i) {
      ++head;
      lock.unlock();
      s.buildBatch(batches[i]);
      return batches[i];
    }
    finished.wait(lock, [&] { return batches[i].done; });
    return batches[i];
  }

  std::mutex m;
  std::condition_variable work, finished;
  std::vector<Batch> batches;
  std::vector<std::size_t> queue;  // ring of batches waiting for a worker
  std::size_t head = 0, tail = 0;
  bool stop = false;
  std::vector<std::thread> workers;
};

// Worker: the batch's images (unless built) and their byte code.
void Writer::State::buildBatch(Batch& b) const noexcept {
  if (!b.built) fillNumbers(*current, b.first, b.count, b.images.data());
  if (options.compression == Compression::ByteCode)
    encodeSlots(b.phase, b.images.data(), b.count * static_cast<std::size_t>(caseSlots), sysmisValue(),
                b.out.data() + kPrefixBytes, &b.piece);
}

// Calling thread: writes a batch behind the ones before it. Byte code joins
// the block left open (in the case writer's state, as encodeCase leaves it)
// with the batch's head, writes that block and the batch's whole blocks in
// one write, and leaves the batch's tail open.
bool Writer::State::putBatch(Batch& b) {
  FileContext& c = *ctx;
  if (options.compression == Compression::None) return c.stream.write(b.images.data(), b.count * image.size());
  CaseWriterState& w = c.writer;
  const SlotPiece& p = b.piece;
  unsigned char* const body = b.out.data() + kPrefixBytes;
  unsigned char* start = body;
  // The block in front of the body: codes and items of the open block, then
  // those of the head.
  auto front = [&](int headCodes, const unsigned char* head, int headItems, const unsigned char (*headData)[8]) {
    const std::size_t items = static_cast<std::size_t>(w.pendingCount + headItems);
    start = body - (kCodesPerBlock + 8 * items);
    std::memcpy(start, w.controlBlock, static_cast<std::size_t>(w.controlCount));
    if (headCodes > 0) std::memcpy(start + w.controlCount, head, static_cast<std::size_t>(headCodes));
    std::memcpy(start + kCodesPerBlock, w.pendingData, static_cast<std::size_t>(w.pendingCount) * 8);
    if (headItems > 0)
      std::memcpy(start + kCodesPerBlock + static_cast<std::size_t>(w.pendingCount) * 8, headData,
                  static_cast<std::size_t>(headItems) * 8);
  };
  if (p.headCodes > 0) {
    if (w.controlCount != b.phase) return false;  // the phases follow the slots: never
    if (p.tailCodes == 0) {
      // The batch ends inside the open block.
      std::memcpy(w.controlBlock + w.controlCount, p.head, static_cast<std::size_t>(p.headCodes));
      std::memcpy(w.pendingData[w.pendingCount], p.headData, static_cast<std::size_t>(p.headItems) * 8);
      w.controlCount = static_cast<std::int16_t>(w.controlCount + p.headCodes);
      w.pendingCount = static_cast<std::int16_t>(w.pendingCount + p.headItems);
      return true;
    }
    front(p.headCodes, p.head, p.headItems, p.headData);
  } else if (w.controlCount == kCodesPerBlock) {
    front(0, nullptr, 0, nullptr);
  } else if (w.controlCount != 0) {
    return false;
  }
  const std::size_t len = static_cast<std::size_t>(body - start) + p.bodyBytes;
  if (len > 0 && !c.stream.write(start, len)) {
    w.controlCount = w.pendingCount = 0;
    return false;
  }
  std::memcpy(w.controlBlock, p.tail, static_cast<std::size_t>(p.tailCodes));
  std::memcpy(w.pendingData, p.tailData, static_cast<std::size_t>(p.tailItems) * 8);
  w.controlCount = static_cast<std::int16_t>(p.tailCodes);
  w.pendingCount = static_cast<std::int16_t>(p.tailItems);
  return true;
}

// Batches go to the workers in order, at most two a thread at a time, and
// come back to the calling thread in the same order to be written. A batch
// starts at the code index its first slot has in the data: the index after
// the cases before it, which need not be written yet. Every batch sent is
// waited for before this returns, also on failure: the workers read the
// caller's columns.
Status Writer::State::writeThreaded(std::int64_t count, const Columns& cols, std::size_t batchCases) {
  const bool code = options.compression == Compression::ByteCode;
  Pool& p = *pool;
  const std::size_t depth = p.batches.size();
  current = &cols;
  std::size_t sent = 0, taken = 0;
  bool writeFailed = false;
  Status refused;
  auto takeOne = [&] {
    Batch& b = p.wait(*this, taken++ % depth);
    if (writeFailed) return;
    if (putBatch(b)) cases += static_cast<std::int64_t>(b.count);
    else writeFailed = true;
  };
  int phase = code ? ctx->writer.controlCount % kCodesPerBlock : 0;
  try {
    for (std::int64_t first = 0; first < count && refused.ok() && !writeFailed;) {
      if (sent - taken == depth) {
        takeOne();
        continue;
      }
      Batch& b = p.batches[sent % depth];
      const std::size_t k =
          static_cast<std::size_t>(std::min<std::int64_t>(count - first, static_cast<std::int64_t>(batchCases)));
      b.first = first;
      b.count = k;
      b.phase = phase;
      b.built = cols.strings;
      if (cols.strings) {
        fillNumbers(cols, first, k, b.images.data());
        b.count = fillStrings(cols, first, k, b.images.data(), &refused);
        if (b.count == 0) break;
      }
      phase = static_cast<int>((static_cast<std::size_t>(phase) + (b.count % kCodesPerBlock) *
                                                                   static_cast<std::size_t>(caseSlots)) %
                               kCodesPerBlock);
      p.send(sent++ % depth);
      first += static_cast<std::int64_t>(k);
    }
  } catch (...) {
    writeFailed = true;  // nothing more is written
    while (taken < sent) takeOne();
    current = nullptr;
    throw;
  }
  while (taken < sent) takeOne();
  current = nullptr;
  if (writeFailed) {
    failed = true;
    return fail(RC_WRITE_FAILED, "write failed at case " + std::to_string(cases) + ": " + path);
  }
  return refused.ok() ? Status{} : refused;
}

// ------------------------------------------------------------------ Writer

Writer::Writer(std::unique_ptr<State> state) noexcept : state_(std::move(state)) {}
Writer::~Writer() = default;

const FileDictionary& Writer::dictionary() const noexcept { return state_->dict; }

std::unique_ptr<Writer> Writer::create(const std::string& path, const FileDictionary& dictionary,
                                       const WriteOptions& options, Status* status) {
  Status local;
  Status& st = status != nullptr ? *status : local;
  const NamesFileOnFailure naming(path, st);
  try {
    auto s = std::make_unique<State>();
    s->path = path;
    s->options = options;
    if ((st = s->begin(dictionary)).code != RC_OK) return nullptr;
    if (options.compression == Compression::Zlib && (options.zlibLevel < 0 || options.zlibLevel > 9)) {
      st = fail(RC_BAD_COMPRESSION_SWITCH, "zlib level " + std::to_string(options.zlibLevel) + " outside 0..9");
      return nullptr;
    }
    if (!resolveThreads(options.threads, &s->threads)) {
      st = fail(RC_BAD_FILE, "threads " + std::to_string(options.threads) + " outside 0.." + std::to_string(kMaxThreads));
      return nullptr;
    }
    if ((st = s->check()).code != RC_OK) return nullptr;
    if ((st = s->layout()).code != RC_OK) return nullptr;
    s->ctx.reset(kova::create<FileContext>());
    if (!s->ctx) {
      st = fail(RC_OUT_OF_MEMORY, "out of memory");
      return nullptr;
    }
    s->ctx->mode = kModeWrite;
    if (!s->ctx->stream.open(path.c_str(), File::Access::Write)) {
      st = fail(RC_OPEN_FAILED, "cannot create " + path);
      return nullptr;
    }
    s->fileOpen = true;
    if ((st = s->writeDictionary()).code != RC_OK) return nullptr;
    s->ctx->committed = 1;
    s->image.assign(static_cast<std::size_t>(s->caseSlots) * 8, 0);
    std::int32_t widest = 8;
    for (const Variable& v : s->dict.variables) widest = std::max(widest, v.width);
    s->scratch.assign(static_cast<std::size_t>(widest), ' ');
    if (options.compression == Compression::Zlib) {
      ZlibWriterOptions zo;
      zo.level = options.zlibLevel;
      zo.threads = static_cast<unsigned>(std::max(1, options.zlibThreads));
      s->zlib = std::make_unique<ZlibBlockWriter>(zo);
      const unsigned char zero[kZlibHeaderSize] = {};
      if (!s->ctx->stream.write(zero, sizeof zero)) {
        st = fail(RC_WRITE_FAILED, "write failed: " + path);
        return nullptr;
      }
      const ZlibResult r = s->zlib->start(s->ctx->stream, s->ctx->dataStart);
      if (!r.ok()) {
        st = fail(r.status, r.message);
        return nullptr;
      }
      // Before a case zlen < kZlibFeedBytes; a case adds at most 9 bytes a
      // slot and one pending block.
      s->zbuf.assign(kZlibFeedBytes + static_cast<std::size_t>(s->caseSlots) * 9 + 2 * 72, 0);
    }
    st = Status{};
    return std::unique_ptr<Writer>(new Writer(std::move(s)));
  } catch (const std::bad_alloc&) {
    st = fail(RC_OUT_OF_MEMORY, "out of memory");
  } catch (const std::exception& e) {
    st = fail(RC_WRITE_FAILED, e.what());
  }
  return nullptr;
}

// ----------------------------------------------------------------- append

// After the classic read of the dictionary: the records it passes over that
// an appender needs (7/13, 7/14, 7/20, where 7/16 holds its count), read
// again from the bytes between the header and the case data; then the
// merged variables with their names and slots.
Status Writer::State::scanExisting() {
  FileContext& c = *ctx;
  const Status bad = fail(RC_BAD_FILE, "cannot scan the dictionary of " + path);
  if (c.dataStart < kHeaderSize) return bad;
  std::string b(static_cast<std::size_t>(c.dataStart - kHeaderSize), '\0');
  if (!c.stream.seek(kHeaderSize, File::Whence::Set) || !c.stream.readExact(&b[0], b.size())) return bad;
  auto at32 = [&](std::size_t at, std::int32_t* v) {
    if (at > b.size() || b.size() - at < 4) return false;
    std::memcpy(v, b.data() + at, 4);
    return true;
  };
  std::string names, widths, encodingName;
  bool hasNames = false, hasWidths = false, hasEncodingName = false;
  std::size_t at = 0;
  for (;;) {
    std::int32_t type, a;
    if (!at32(at, &type)) return bad;
    if (type == kRecordVariable) {
      std::int32_t hasLabel, missing;
      if (!at32(at + 8, &hasLabel) || !at32(at + 12, &missing)) return bad;
      at += 32;
      if (hasLabel == 1) {
        std::int32_t L;
        if (!at32(at, &L) || L < 0) return bad;
        at += 4 + (static_cast<std::size_t>(L) + 3) / 4 * 4;
      }
      if (missing < -3 || missing > 3) return bad;
      at += 8 * static_cast<std::size_t>(missing < 0 ? -missing : missing);
    } else if (type == kRecordValueLabels) {
      if (!at32(at + 4, &a) || a < 0) return bad;
      at += 8;
      for (std::int32_t k = 0; k < a; ++k) {
        if (at + 8 >= b.size()) return bad;
        const std::size_t L = static_cast<unsigned char>(b[at + 8]);
        at += 8 + (L + 1 + 7) / 8 * 8;
      }
    } else if (type == kRecordLabelVariables || type == kRecordIndexList || type == kRecordDocument) {
      if (!at32(at + 4, &a) || a < 0) return bad;
      // Type 5 holds a count, one further value and count values.
      const std::size_t each = type == kRecordDocument ? 80 : 4;
      at += 8 + each * static_cast<std::size_t>(a) + (type == kRecordIndexList ? 4 : 0);
    } else if (type == kRecordExtension) {
      ExtensionHeader head;
      std::string_view payload;
      if (at > b.size() || !splitExtensionRecord(std::string_view(b).substr(at), false, head, payload)) return bad;
      if (head.subtype == kSubtypeCaseCount64 && head.size == 8 && head.count == 2)
        count64Offset = kHeaderSize + static_cast<std::int64_t>(at + kCaseCount64ValueOffset);
      if (head.subtype == kSubtypeLongNames) names.assign(payload), hasNames = true;
      if (head.subtype == kSubtypeVeryLongStrings) widths.assign(payload), hasWidths = true;
      if (head.subtype == 20) encodingName.assign(payload), hasEncodingName = true;
      at += kExtensionHeaderSize + payload.size();
    } else if (type == kRecordTerminator) {
      break;
    } else {
      return bad;
    }
    if (at > b.size()) return bad;
  }

  EncodingClues clues;
  clues.hasRecordName = hasEncodingName;
  clues.recordName = encodingName;
  clues.hasCharacterCode = c.header.intInfo != nullptr;
  clues.characterCode = c.header.intInfo != nullptr ? c.header.intInfo[7] : 0;
  clues.fallback = encodingByName(options.encoding);
  encoding = chooseEncoding(clues).encoding;
  if (!encoder.open(*encoding))
    return fail(RC_BAD_FILE, std::string("encoding of ") + path + ": " + encoder.lastError());
  dict.encoding = std::string(writerMarks(*encoding).recordName);

  RecordWarnings warnings;
  auto payloadOf = [](const std::string& text, std::int32_t subtype) {
    ExtensionPayload p;
    p.subtype = subtype;
    p.size = 1;
    p.count = static_cast<std::int32_t>(text.size());
    p.data = reinterpret_cast<const unsigned char*>(text.data());
    p.length = text.size();
    return p;
  };
  std::vector<RawVariable> raw;
  for (const VarEntry* v = c.dict.vars.firstVar; v != nullptr; v = v->next)
    raw.push_back(RawVariable{v->name, v->varType, v->slotIndex});
  std::vector<VeryLongString> strings;
  if (hasWidths) strings = parseVeryLongStrings(payloadOf(widths, kSubtypeVeryLongStrings), warnings);
  const std::vector<MergedVariable> merged = mergeSegments(raw, strings, warnings);
  std::vector<std::string> shortNames;
  for (const MergedVariable& m : merged) shortNames.push_back(m.shortName);
  std::vector<LongNamePair> pairs;
  if (hasNames) pairs = parseLongNames(payloadOf(names, kSubtypeLongNames), warnings);
  const NameEncoding ne = nameEncodingOf(*encoding);
  const std::vector<std::string> longNames = applyLongNames(pairs, shortNames, ne, warnings);

  TextDecoder decoder(*encoding);
  dict.variables.resize(merged.size());
  vars.resize(merged.size());
  for (std::size_t i = 0; i < merged.size(); ++i) {
    const MergedVariable& m = merged[i];
    Variable& v = dict.variables[i];
    PreparedVar& p = vars[i];
    const std::string& ln = i < longNames.size() ? longNames[i] : m.shortName;
    std::string utf8(TextDecoder::maxDecodedSize(ln.size()) + 1, '\0');
    const TextResult r = decoder.decode(ln.data(), ln.size(), &utf8[0], utf8.size(), BadCharacters::Replace);
    utf8.resize(r.written);
    v.name = utf8;
    v.shortName = m.shortName;
    v.width = m.width;
    p.fileName = ln;
    p.names.shortName = m.shortName;
    p.firstSlot = m.dictIndex - 1;
    p.firstRecord = m.dictIndex;
    p.slots = m.width == 0 ? 1 : (m.width > kMaxSegmentWidth ? totalSlots(m.width) : (m.width + 7) / 8);
    if (m.width > kMaxSegmentWidth) p.segments = segmentPlacements(m.width);
    v.layout.firstSlot = p.firstSlot;
    v.layout.slots = p.slots;
    v.layout.segments = static_cast<std::int32_t>(m.rawCount);
  }
  dict.warnings = warnings;
  caseSlots = c.dict.caseSize;
  dict.caseSlots = caseSlots;
  return Status{};
}

std::unique_ptr<Writer> Writer::append(const std::string& path, const WriteOptions& options, Status* status) {
  Status local;
  Status& st = status != nullptr ? *status : local;
  const NamesFileOnFailure naming(path, st);
  try {
    auto s = std::make_unique<State>();
    s->path = path;
    s->options = options;
    s->removeOnFailure = false;
    if (!resolveThreads(options.threads, &s->threads)) {
      st = fail(RC_BAD_FILE, "threads " + std::to_string(options.threads) + " outside 0.." + std::to_string(kMaxThreads));
      return nullptr;
    }
    s->ctx.reset(kova::create<FileContext>());
    if (!s->ctx) {
      st = fail(RC_OUT_OF_MEMORY, "out of memory");
      return nullptr;
    }
    FileContext& c = *s->ctx;
    if (!c.stream.open(path.c_str(), File::Access::Update)) {
      st = fail(RC_OPEN_FAILED, "cannot open " + path + " for appending");
      return nullptr;
    }
    s->fileOpen = true;
    c.header.sysmisValue = sysmisValue();
    c.committed = 1;
    c.mode = kModeRead;
    std::int16_t rc = readDictionary(c);
    if (rc != RC_OK) {
      st = fail(rc, "cannot read the dictionary of " + path);
      return nullptr;
    }
    if (c.header.swapBytes || c.header.sysmisValue != sysmisValue()) {
      st = fail(RC_APPEND_INCOMPATIBLE, path + ": byte order or system-missing value of another machine");
      return nullptr;
    }
    if (c.header.compression < 0 || c.header.compression > 2) {
      st = fail(RC_APPEND_INCOMPATIBLE, path + ": compression " + std::to_string(c.header.compression) +
                                            " cannot be appended to");
      return nullptr;
    }
    const std::int64_t dataStart = c.dataStart;
    if ((st = s->scanExisting()).code != RC_OK) return nullptr;
    if (!c.stream.seek(dataStart, File::Whence::Set)) {
      st = fail(RC_READ_FAILED, "cannot seek in " + path);
      return nullptr;
    }
    // The case buffer, the reset image, the decoder and the scan to the end
    // of the data, as the classic append open prepares them. For zlib data
    // that scan goes through the blocks and leaves the stream behind the old
    // end, where the cases go as plain byte code until close() puts them
    // into blocks (cases/zlib_append.h).
    if ((rc = prepareCaseData(c, true)) != RC_OK) {
      st = fail(rc, "cannot read the case data of " + path);
      return nullptr;
    }
    const std::size_t bytes = static_cast<std::size_t>(c.dict.caseSize) * 8;
    s->cases = c.header.caseCount;
    s->casesBefore = s->cases;
    s->zlibAppendOpen = c.reader.zlibAppend != nullptr;
    // The cases are written as byte code for zlib data too (see above); the
    // dictionary says what the file holds.
    s->options.compression = c.header.compression != 0 ? Compression::ByteCode : Compression::None;
    s->dict.compression = c.header.compression == 2 ? Compression::Zlib : s->options.compression;
    s->dict.caseCount = s->cases;
    s->image.assign(bytes, 0);
    std::int32_t widest = 8;
    for (const Variable& v : s->dict.variables) widest = std::max(widest, v.width);
    s->scratch.assign(static_cast<std::size_t>(widest), ' ');
    st = Status{};
    return std::unique_ptr<Writer>(new Writer(std::move(s)));
  } catch (const std::bad_alloc&) {
    st = fail(RC_OUT_OF_MEMORY, "out of memory");
  } catch (const std::exception& e) {
    st = fail(RC_READ_FAILED, e.what());
  }
  return nullptr;
}

Status Writer::write(std::int64_t count, const ColumnBuffer* columns, std::size_t columnCount) {
  Status st;
  try {
    st = writeCases(count, columns, columnCount);
  } catch (const std::exception& e) {
    state_->failed = true;
    const bool memory = dynamic_cast<const std::bad_alloc*>(&e) != nullptr;
    st.code = memory ? RC_OUT_OF_MEMORY : RC_WRITE_FAILED;
    try {
      st.message = memory ? "out of memory writing cases" : e.what();
    } catch (const std::bad_alloc&) {
    }
  }
  nameFile(state_->path, st);
  return st;
}

Status Writer::writeCases(std::int64_t count, const ColumnBuffer* columns, std::size_t columnCount) {
  State& s = *state_;
  if (s.closed) return fail(RC_NOT_WRITE_MODE, "the writer is closed");
  if (s.failed) return fail(RC_WRITE_FAILED, "an earlier write failed: " + s.path);
  if (count < 0) return fail(RC_BAD_FILE, "negative case count");
  if (count == 0) return Status{};
  const std::size_t nv = s.dict.variables.size();
  if (columnCount != nv || (columns == nullptr && nv > 0))
    return fail(RC_NO_SUCH_VARIABLE, "need one column per variable: " + std::to_string(nv) + " variables, " +
                                         std::to_string(columnCount) + " columns");
  State::Columns cols;
  std::vector<const ColumnBuffer*>& byVar = cols.byVar;
  byVar.assign(nv, nullptr);
  for (std::size_t k = 0; k < columnCount; ++k) {
    const ColumnBuffer& c = columns[k];
    if (c.variable < 0 || static_cast<std::size_t>(c.variable) >= nv)
      return fail(RC_NO_SUCH_VARIABLE, "column " + std::to_string(k) + " names no variable");
    if (byVar[c.variable] != nullptr)
      return fail(RC_NO_SUCH_VARIABLE, "two columns for " + varWhat(s.dict.variables[c.variable], c.variable));
    const Variable& v = s.dict.variables[c.variable];
    const bool ok = v.numeric() ? c.numbers != nullptr
                                : ((c.fixed != nullptr && c.fixedWidth > 0) ||
                                   (c.text != nullptr && c.offsets != nullptr));
    if (!ok) return fail(RC_BAD_FILE, varWhat(v, c.variable) + ": column has no buffer of its kind");
    byVar[c.variable] = &c;
    cols.strings = cols.strings || !v.numeric();
  }
  // The cases are built in batches, column by column (each column read in
  // order, its values going to the same place of consecutive images), and
  // go out a batch at a time.
  const std::size_t caseBytes = s.image.size();
  const std::size_t batchBytes = s.options.batchBytes != 0 ? s.options.batchBytes
                                 : s.threads > 1             ? kThreadedBatchBytes
                                                             : kCaseBatchBytes;
  const std::size_t perBatch = std::max<std::size_t>(1, batchBytes / std::max<std::size_t>(caseBytes, 1));
  const std::size_t batchCases =
      static_cast<std::size_t>(std::min<std::int64_t>(count, static_cast<std::int64_t>(perBatch)));
  // Numbers of consecutive slots whose columns are consecutive doubles of
  // the rows of one block (a row-major frame) are copied a row at a time.
  auto stride = [](const ColumnBuffer& c) { return c.numberStride != 0 ? c.numberStride : std::ptrdiff_t{8}; };
  std::vector<std::size_t>& run = cols.run;
  run.assign(nv, 1);
  for (std::size_t i = nv; i-- > 1;) {
    const ColumnBuffer &a = *byVar[i - 1], &b = *byVar[i];
    if (s.dict.variables[i - 1].numeric() && s.dict.variables[i].numeric() &&
        s.vars[i].firstSlot == s.vars[i - 1].firstSlot + 1 && stride(a) == stride(b) &&
        reinterpret_cast<const unsigned char*>(b.numbers) == reinterpret_cast<const unsigned char*>(a.numbers) + 8) {
      run[i - 1] = run[i] + 1;
      run[i] = 0;
    }
  }
  // More than one batch, on more than one thread: plain numbers or byte code.
  const bool threaded = s.threads > 1 && !s.runCoder && count > static_cast<std::int64_t>(perBatch) &&
                        (s.options.compression == Compression::ByteCode ||
                         (s.options.compression == Compression::None && !cols.strings));
  if (threaded && !s.pool) {
    try {
      const bool code = s.options.compression == Compression::ByteCode;
      s.pool = std::make_unique<State::Pool>(
          s, s.threads, perBatch * caseBytes,
          code ? kPrefixBytes + perBatch * static_cast<std::size_t>(s.caseSlots) * 9 : 0);
    } catch (const std::system_error&) {
      s.threads = 1;  // no thread to be had: the calling thread does it all from now on
    }
  }
  if (threaded && s.pool) return s.writeThreaded(count, cols, perBatch);
  if (s.batch.size() < batchCases * caseBytes) s.batch.assign(batchCases * caseBytes, 0);
  for (std::int64_t first = 0; first < count;) {
    const std::size_t k =
        static_cast<std::size_t>(std::min<std::int64_t>(count - first, static_cast<std::int64_t>(batchCases)));
    unsigned char* const cases = s.batch.data();
    s.fillNumbers(cols, first, k, cases);
    Status refused;
    const std::size_t complete = cols.strings ? s.fillStrings(cols, first, k, cases, &refused) : k;
    if (complete > 0 && !s.emitCases(cases, complete)) {
      s.failed = true;
      return fail(RC_WRITE_FAILED, "write failed at case " + std::to_string(s.cases) + ": " + s.path);
    }
    s.cases += static_cast<std::int64_t>(complete);
    if (!refused.ok()) return refused;  // the cases before this row are written
    first += static_cast<std::int64_t>(k);
  }
  return Status{};
}

// The numbers of k rows from first into their slots of the images at cases
// (NaN, of any payload, as the system-missing value).
void Writer::State::fillNumbers(const Columns& cols, std::int64_t first, std::size_t k,
                                unsigned char* cases) const noexcept {
  const double sysmis = sysmisValue();
  std::uint64_t sysmisBits;
  std::memcpy(&sysmisBits, &sysmis, 8);
  const std::size_t caseBytes = image.size();
  auto stride = [](const ColumnBuffer& c) { return c.numberStride != 0 ? c.numberStride : std::ptrdiff_t{8}; };
  for (std::size_t i = 0; i < cols.byVar.size(); ++i) {
    const ColumnBuffer& c = *cols.byVar[i];
    unsigned char* slot = cases + static_cast<std::size_t>(vars[i].firstSlot) * 8;
    if (cols.run[i] == 0 || !dict.variables[i].numeric()) continue;  // copied with its run, or a string
    const std::ptrdiff_t step = stride(c);
    const unsigned char* in = reinterpret_cast<const unsigned char*>(c.numbers) + first * step;
    if (cols.run[i] > 1) {
      const std::size_t m = cols.run[i];
      for (std::size_t r = 0; r < k; ++r, in += step, slot += caseBytes) {
        for (std::size_t j = 0; j < m; ++j) {
          std::uint64_t bits;
          std::memcpy(&bits, in + 8 * j, 8);
          bits = (bits & 0x7FFFFFFFFFFFFFFFull) > 0x7FF0000000000000ull ? sysmisBits : bits;
          std::memcpy(slot + 8 * j, &bits, 8);
        }
      }
    } else {
      for (std::size_t r = 0; r < k; ++r, in += step, slot += caseBytes) {
        std::uint64_t bits;
        std::memcpy(&bits, in, 8);
        bits = (bits & 0x7FFFFFFFFFFFFFFFull) > 0x7FF0000000000000ull ? sysmisBits : bits;
        std::memcpy(slot, &bits, 8);
      }
    }
  }
}

// The strings of k rows from first into the images at cases; the number of
// rows before the first value that cannot be stored (k when every one can),
// with *refused saying why.
std::size_t Writer::State::fillStrings(const Columns& cols, std::int64_t first, std::size_t k, unsigned char* cases,
                                       Status* refused) {
  const std::size_t caseBytes = image.size();
  std::size_t complete = k;
  for (std::size_t i = 0; i < cols.byVar.size(); ++i) {
    const Variable& v = dict.variables[i];
    if (v.numeric()) continue;
    const PreparedVar& p = vars[i];
    unsigned char* slot = cases + static_cast<std::size_t>(p.firstSlot) * 8;
    for (std::size_t r = 0; r < complete; ++r, slot += caseBytes) {
      Status st = fillString(*cols.byVar[i], v, p, first + static_cast<std::int64_t>(r), slot);
      if (!st.ok()) {
        complete = r;
        *refused = std::move(st);
      }
    }
  }
  return complete;
}

Status Writer::close() {
  State& s = *state_;
  if (s.closed) return fail(RC_NOT_WRITE_MODE, "the writer is closed");
  s.closed = true;
  s.pool.reset();  // joins the workers
  FileContext& c = *s.ctx;
  bool ok = !s.failed;
  try {
    if (ok && s.options.compression == Compression::ByteCode) ok = finishCompressedData(c) == RC_OK;
    if (c.reader.zlibAppend != nullptr) {
      // The byte code of the append into blocks behind the old ones, the
      // trailer and the switch of the data header; on a failure (also an
      // earlier one) the file is cut back to the old end and is the old file.
      ok = c.stream.flush() && ok;
      ok = finishZlibAppend(c, ok) == RC_OK;
    }
    if (ok && s.options.compression == Compression::Zlib) {
      if (s.used > 0) {
        if (s.used < kCodesPerBlock) s.control[s.used++] = kCodeEnd;
        putBlock(s.zbuf, s.zlen, s.control, s.used, s.items, s.itemCount);
        s.used = s.itemCount = 0;
      }
      ok = s.zlibFlush(true);
      ZlibHeader h;
      if (ok) ok = s.zlib->finish(h).ok();
      if (ok) ok = writeZlibHeader(c.stream, c.dataStart, h, false).ok();
    }
  } catch (const std::exception&) {
    ok = false;
  }
  // The count at offset 80 and in 7/16.
  auto writeCounts = [&](std::int64_t n) {
    const std::int32_t header = headerCaseCount(n);
    return c.stream.flush() && c.stream.seek(kCaseCountOffset, File::Whence::Set) && c.stream.write(&header, 4) &&
           (s.count64Offset == 0 || (c.stream.seek(s.count64Offset, File::Whence::Set) && c.stream.write(&n, 8))) &&
           c.stream.flush();
  };
  const std::int64_t cases = s.cases;
  if (ok) {
    ok = writeCounts(cases);
    if (!ok && c.reader.zlibAppend != nullptr) {
      // The data header points at the new trailer already: it goes back to
      // the old one, with the old counts, and the file is cut back to the
      // old end (as far as the file lets).
      const ZlibAppend& z = *c.reader.zlibAppend;
      if (writeZlibHeader(c.stream, z.layout.dataStart, z.layout.header, false).ok() && c.stream.flush())
        writeCounts(s.casesBefore);
      c.stream.truncate(z.oldEnd);
    }
  }
  ok = c.stream.close() && ok;
  s.fileOpen = false;
  if (!ok) {
    if (!s.removeOnFailure) return fail(RC_WRITE_FAILED, "write failed at close: " + s.path);
    File::remove(s.path.c_str());
    return fail(RC_WRITE_FAILED, "write failed at close: " + s.path + " (removed)");
  }
  s.dict.caseCount = cases;
  return Status{};
}

// ------------------------------------------------------------------- runs

std::unique_ptr<Writer> Writer::runEncoder(const FileDictionary& dictionary, const WriteOptions& options,
                                           Status* status) {
  Status local;
  Status& st = status != nullptr ? *status : local;
  try {
    auto s = std::make_unique<State>();
    s->options = options;
    if ((st = s->begin(dictionary)).code != RC_OK) return nullptr;
    if ((st = s->check()).code != RC_OK) return nullptr;
    if ((st = s->layout()).code != RC_OK) return nullptr;
    s->ctx.reset(kova::create<FileContext>());
    if (!s->ctx) {
      st = fail(RC_OUT_OF_MEMORY, "out of memory");
      return nullptr;
    }
    s->removeOnFailure = false;
    s->image.assign(static_cast<std::size_t>(s->caseSlots) * 8, 0);
    std::int32_t widest = 8;
    for (const Variable& v : s->dict.variables) widest = std::max(widest, v.width);
    s->scratch.assign(static_cast<std::size_t>(widest), ' ');
    s->runCoder = std::make_unique<CaseRunEncoder>(static_cast<std::uint32_t>(s->caseSlots), sysmisValue());
    st = Status{};
    return std::unique_ptr<Writer>(new Writer(std::move(s)));
  } catch (const std::bad_alloc&) {
    st = fail(RC_OUT_OF_MEMORY, "out of memory");
  }
  return nullptr;
}

Status Writer::takeRun(std::vector<unsigned char>* run, std::int64_t* cases) {
  State& s = *state_;
  if (!s.runCoder) return fail(RC_NOT_WRITE_MODE, "takeRun: not a run encoder");
  try {
    s.runCoder->finish(&s.run);
    run->swap(s.run);
    s.run.clear();
    *cases = s.runCases;
    s.runCases = 0;
    return Status{};
  } catch (const std::bad_alloc&) {
    return fail(RC_OUT_OF_MEMORY, "out of memory");
  }
}

Status Writer::writeRun(const unsigned char* run, std::size_t len, std::int64_t cases) {
  State& s = *state_;
  Status st;
  if (s.runCoder) return fail(RC_NOT_WRITE_MODE, "writeRun: a run encoder writes no file");
  if (s.closed) return fail(RC_NOT_WRITE_MODE, "the writer is closed");
  if (s.failed) return fail(RC_WRITE_FAILED, "an earlier write failed: " + s.path);
  const std::int64_t slots = static_cast<std::int64_t>(s.caseSlots);
  if (cases < 0 || (run == nullptr && len > 0) || (slots > 0 && cases > INT64_MAX / 8 / slots))
    return fail(RC_BAD_FILE, "writeRun: a bad run");
  const bool plain = s.options.compression == Compression::None;
  const bool ok = plain ? static_cast<std::uint64_t>(len) == static_cast<std::uint64_t>(cases * slots * 8)
                        : isCompleteRun(run, len, cases * slots);
  if (!ok) {
    st = fail(RC_BAD_FILE, "writeRun: " + std::to_string(len) + " bytes are no run of " + std::to_string(cases) +
                               " cases of " + std::to_string(slots) + " slots: " + s.path);
    return st;
  }
  bool written = true;
  try {
    switch (s.options.compression) {
      case Compression::None:
        written = s.ctx->stream.write(run, len);
        break;
      case Compression::ByteCode:
        // A block left open by write() is closed with fillers first.
        written = flushControlBlock(*s.ctx) == RC_OK && s.ctx->stream.write(run, len);
        break;
      case Compression::Zlib:
        if (s.used > 0) {
          putBlock(s.zbuf, s.zlen, s.control, s.used, s.items, s.itemCount);
          s.used = s.itemCount = 0;
        }
        written = s.zlibFlush(true) && (len == 0 || s.zlib->write(run, len).ok());
        break;
    }
  } catch (const std::exception&) {
    written = false;
  }
  if (!written) {
    s.failed = true;
    return fail(RC_WRITE_FAILED, "write failed at case " + std::to_string(s.cases) + ": " + s.path);
  }
  s.cases += cases;
  return Status{};
}

}  // namespace modern
}  // namespace kova
