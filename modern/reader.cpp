/*
 * Opens a data file, builds its dictionary and delivers cases in batches to the caller's column
 * buffers, strings as UTF-8. The opening step leaves a context positioned at the case data, an
 * output decoder and scratch buffers in one state object, and later calls work on these. Seeking
 * and starting at an offset change only which case comes next. A batch read checks its columns,
 * then decodes case by case: strings go out at once, while numbers wait in a staging block that is
 * emptied column by column. Every way out after staging has begun must therefore empty that block
 * before reporting how many cases were delivered.
 */
#include "modern/reader.h"

#include <cstring>
#include <new>
#include <vector>

#include "cases/case_reader.h"
#include "core/constants.h"
#include "core/file_context.h"
#include "kovaio16.h"
#include "modern/dictionary_builder.h"
#include "platform/file.h"
#include "platform/memory.h"
#include "records/dictionary_reader.h"
#include "records/extension_collector.h"
#include "records/very_long_strings.h"
#include "session/open_close.h"
#include "text/encoding_names.h"
#include "text/text_codec.h"
#include "text/utf8.h"

namespace kova {
namespace modern {
namespace {

// The mark is compared with bytes 8 to 16 of the file, so 17 bytes have to be read before the test
// can be made.
constexpr std::size_t kEncryptedMarkOffset = 8;
constexpr char kEncryptedMark[] = "ENCRYPTED";

// Bytes of cases staged before their numbers go to the columns.
constexpr std::size_t kStagingBytes = 32 * 1024;

// Whether the n bytes at p are all below 0x80.
bool asciiOnly(const char* p, std::size_t n) noexcept {
  // ORs all bytes together, so one high bit anywhere survives to the single test at the end. The
  // up to 7 leftover bytes land in the lowest byte of the word, which the mask also covers. For n
  // = 0 the result is true.
  std::uint64_t any = 0;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    any |= w;
  }
  for (; i < n; ++i) any |= static_cast<unsigned char>(p[i]);
  return (any & 0x8080808080808080ull) == 0;
}

// Releases a context on every path, including a failed open. The collector pointer is dropped
// first because it refers to a local of Reader::open, which may already be gone when an exception
// unwinds. The stream is closed before the context holding it is destroyed.
struct ContextDeleter {
  void operator()(FileContext* ctx) const noexcept {
    if (ctx == nullptr) return;
    ctx->collector = nullptr;
    ctx->stream.close();
    destroy(ctx);
  }
};

}  // namespace

struct Reader::State {
  std::unique_ptr<FileContext, ContextDeleter> ctx;
  FileDictionary dict;
  std::string path;
  TextDecoder decoder;
  BadCharacters bad = BadCharacters::Fail;
  std::string raw;      // one string value, as stored
  std::string decoded;  // the same in UTF-8
  bool utf8 = false;         // the file's (or the given) encoding is UTF-8
  bool asciiCopies = false;  // ASCII bytes are ASCII characters in it
  // The columns of the current read: numbers first, then strings.
  struct Target {
    std::size_t offset;  // of the value in the case buffer
    double* numbers;
    const ColumnBuffer* column;
    const Variable* variable;
  };
  // Rebuilt by each read; they point into that call's column array and must not be used after it
  // returns. Keeping the vectors here lets their memory be reused.
  std::vector<Target> numbers, strings;
  // Cases whose numbers are not yet in their columns: numbers go out in
  // runs of cases, column by column, so that each column is written in
  // order (columns far apart in memory would otherwise compete for the
  // same cache sets on every case).
  std::vector<unsigned char> staged;
  // Stays 0 until the first read sizes the block, then keeps its value for the life of the reader,
  // since the case size comes from the dictionary.
  std::size_t stagedCapacity = 0;  // cases
};



Reader::Reader(std::unique_ptr<State> state) noexcept : state_(std::move(state)) {}
Reader::~Reader() = default;

const FileDictionary& Reader::dictionary() const noexcept { return state_->dict; }

std::int64_t Reader::position() const noexcept { return state_->ctx->currentCase; }

const FileContext& Reader::context() const noexcept { return *state_->ctx; }

std::unique_ptr<Reader> Reader::open(const std::string& path, const ReadOptions& options, Status* status) {
  Status local;
  if (status == nullptr) status = &local;
  *status = Status();
  try {
    std::unique_ptr<State> state(new State());
    state->path = path;
    File stream;
    if (!stream.open(path.c_str(), File::Access::Read)) {
      *status = Status{RC_OPEN_FAILED, path + ": cannot be opened for reading"};
      return nullptr;
    }
    // The sizeof of the mark counts its closing NUL, hence the minus 1: 8 + 10 - 1 = 17 bytes.
    char head[kEncryptedMarkOffset + sizeof kEncryptedMark - 1] = {};
    const std::size_t got = stream.read(head, sizeof head);
    if (got == sizeof head &&
        std::memcmp(head + kEncryptedMarkOffset, kEncryptedMark, sizeof kEncryptedMark - 1) == 0) {
      *status = Status{RC_BAD_FILE, path + ": the file is encrypted; encrypted files cannot be read"};
      return nullptr;
    }
    // Stays all zero when the file has fewer than 4 bytes; buildDictionary receives it either way.
    char magic[4] = {};
    if (got >= 4) std::memcpy(magic, head, 4);

    FileContext* raw = create<FileContext>();
    if (raw == nullptr) throw std::bad_alloc();
    // Ownership passes to the state before anything else can fail, so each return below frees the
    // context and closes its stream.
    state->ctx.reset(raw);
    FileContext& ctx = *raw;
    ExtensionCollector collector;
    ctx.collector = &collector;
    ctx.stream = static_cast<File&&>(stream);
    ctx.header.sysmisValue = sysmisValue();
    ctx.committed = 1;
    ctx.mode = kModeRead;
    std::int16_t rc = readDictionary(ctx);
    // The collector itself is still needed by buildDictionary, but the context outlives it and
    // must not keep its address.
    ctx.collector = nullptr;
    if (rc != RC_OK) {
      *status = Status{rc, path + ": the dictionary cannot be read"};
      return nullptr;
    }
    const EncodingInfo* encoding = nullptr;
    Status built = buildDictionary(ctx, collector, options, magic, &state->dict, &encoding);
    if (!built.ok()) {
      *status = Status{built.code, path + ": " + built.message};
      return nullptr;
    }
    if ((rc = prepareCaseData(ctx, false)) != RC_OK) {
      *status = Status{rc, path + ": the case data cannot be prepared"};
      return nullptr;
    }
    state->decoder.open(*encoding);
    // Without a usable decoder both flags stay false, so no value takes the direct copy paths in
    // read and each one goes to the decoder, which reports the failure.
    if (state->decoder.available()) {
      state->utf8 = encoding->scheme == ByteScheme::Utf8;
      state->asciiCopies = state->utf8 || encoding->asciiBytes;
    }
    state->bad = options.replaceUndecodable ? BadCharacters::Replace : BadCharacters::Fail;
    // Sizes the scratch buffers once for the widest variable, so that read can unpack and decode
    // any value without growing them.
    std::int32_t widest = 0;
    for (const Variable& v : state->dict.variables) widest = v.width > widest ? v.width : widest;
    state->raw.resize(static_cast<std::size_t>(widest));
    state->decoded.resize(TextDecoder::maxDecodedSize(static_cast<std::size_t>(widest)));
    return std::unique_ptr<Reader>(new Reader(std::move(state)));
  } catch (const std::bad_alloc&) {
    *status = Status{RC_OUT_OF_MEMORY, path + ": out of memory"};
    return nullptr;
  }
}

Status Reader::scanCaseStarts(std::int64_t every, std::vector<CaseStart>* starts, std::int64_t* caseCount) {
  std::string why;
  const std::int16_t rc = kova::scanCaseStarts(*state_->ctx, every, starts, caseCount, &why);
  if (rc == RC_OK) return Status();
  if (rc == RC_BAD_FILE) return Status{rc, state_->path + ": case starts every " + std::to_string(every) + " cases"};
  return Status{rc, state_->path + ": the case starts cannot be found" + (why.empty() ? "" : ": " + why)};
}

Status Reader::startAt(std::int64_t offset, std::int64_t caseNumber) {
  const std::int16_t rc = startCasesAt(*state_->ctx, offset, caseNumber);
  if (rc == RC_OK) return Status();
  return Status{rc, state_->path + ": case " + std::to_string(caseNumber) + " does not start at offset " +
                        std::to_string(offset)};
}

// The range check comes first because seekCase takes a 32-bit number; a refused k leaves the
// context untouched.
Status Reader::seek(std::int64_t k) {
  FileContext& ctx = *state_->ctx;
  if (k < 0 || k > INT32_MAX)
    return Status{RC_BAD_FILE, state_->path + ": case " + std::to_string(k) + " cannot be sought"};
  leaveCasesStart(ctx);
  const std::int16_t rc = seekCase(ctx, static_cast<std::int32_t>(k));
  if (rc != RC_OK) return Status{rc, state_->path + ": cannot seek to case " + std::to_string(k)};
  return Status();
}

Status Reader::read(std::int64_t count, const ColumnBuffer* columns, std::size_t columnCount, std::int64_t* got) {
  State& s = *state_;
  FileContext& ctx = *s.ctx;
  std::int64_t done = 0;
  if (got != nullptr) *got = 0;
  const std::vector<Variable>& vars = s.dict.variables;
  // All columns are checked before any buffer is written, so a refused call changes none of them
  // and reports 0 cases.
  for (std::size_t c = 0; c < columnCount; ++c) {
    const ColumnBuffer& col = columns[c];
    if (col.variable < 0 || static_cast<std::size_t>(col.variable) >= vars.size())
      return Status{RC_BAD_FILE, "column " + std::to_string(c) + ": no variable " + std::to_string(col.variable)};
    const bool numeric = vars[static_cast<std::size_t>(col.variable)].numeric();
    if (numeric ? col.numbers == nullptr
                : (col.fixed == nullptr && (col.text == nullptr || col.offsets == nullptr)))
      return Status{RC_BAD_FILE, "column " + std::to_string(c) + ": no buffer for variable " +
                                     vars[static_cast<std::size_t>(col.variable)].name};
    if (col.numberStride != 0)
      return Status{RC_BAD_FILE, "column " + std::to_string(c) + ": a reader fills numbers one behind the other"};
  }
  // The first offset is set even if no case follows, so an empty result still has a valid start.
  // Text already in the string is kept and the new values go behind it.
  for (std::size_t c = 0; c < columnCount; ++c)
    if (columns[c].fixed == nullptr && columns[c].text != nullptr && columns[c].offsets != nullptr &&
        !vars[static_cast<std::size_t>(columns[c].variable)].numeric())
      columns[c].offsets[0] = static_cast<std::int64_t>(columns[c].text->size());
  const std::size_t caseBytes = static_cast<std::size_t>(ctx.dict.caseSize) * 8;
  std::int64_t stagedFrom = 0;
  std::size_t stagedCount = 0;
  // Puts the staged numbers into their columns.
  auto flush = [&]() noexcept {
    // Covers only the cases counted in stagedCount, and does nothing when that is 0, so it may be
    // called on any exit. It allocates nothing, which matters after a bad_alloc.
    for (const State::Target& t : s.numbers) {
      const unsigned char* in = s.staged.data() + t.offset;
      double* out = t.numbers + stagedFrom;
      for (std::size_t j = 0; j < stagedCount; ++j, in += caseBytes) std::memcpy(&out[j], in, 8);
    }
    stagedFrom += static_cast<std::int64_t>(stagedCount);
    stagedCount = 0;
  };
  try {
    // Holds as many whole cases as fit in 32768 bytes, and at least one. A case of 49 slots takes
    // 392 bytes, which gives 83 cases; from 16384 bytes per case on, the block holds a single
    // case.
    if (s.stagedCapacity == 0 && caseBytes > 0) {
      const std::size_t capacity = caseBytes >= kStagingBytes / 2 ? 1 : kStagingBytes / caseBytes;
      s.staged.resize(capacity * caseBytes);
      s.stagedCapacity = capacity;
    }
    s.numbers.clear();
    s.strings.clear();
    for (std::size_t c = 0; c < columnCount; ++c) {
      const Variable& v = vars[static_cast<std::size_t>(columns[c].variable)];
      State::Target t{static_cast<std::size_t>(v.layout.firstSlot) * 8, columns[c].numbers, &columns[c], &v};
      (v.numeric() ? s.numbers : s.strings).push_back(t);
    }
    while (done < count) {
      // Taken before readCase so that messages name the case being attempted.
      const std::int64_t caseNumber = ctx.currentCase;
      // With numbers to deliver, the case is decoded straight into its
      // staging place (the decoder fills the whole case buffer).
      unsigned char* const caseBuffer = ctx.caseBuffer;
      if (!s.numbers.empty()) ctx.caseBuffer = s.staged.data() + stagedCount * caseBytes;
      const std::int16_t rc = readCase(ctx);
      const unsigned char* buffer = ctx.caseBuffer;
      // The context gets its own buffer back before the result is looked at, so no return below
      // leaves it pointing into the staging block. The strings are read through the local pointer
      // instead.
      ctx.caseBuffer = caseBuffer;
      if (rc == RC_W_END_OF_DATA) break;
      if (rc != RC_OK) {
        flush();
        if (got != nullptr) *got = done;
        return Status{rc, s.path + ": case " + std::to_string(caseNumber) + " cannot be read"};
      }
      for (const State::Target& t : s.strings) {
        const ColumnBuffer& col = *t.column;
        const Variable& v = *t.variable;
        const unsigned char* at = buffer + t.offset;
        const char* value;
        std::size_t n = static_cast<std::size_t>(v.width);
        // Wide values are stored in segments with padding between them: width 300 takes 304 bytes,
        // 255 of text, a pad byte, then 48. They are joined in the scratch buffer, while narrower
        // values are used in place.
        if (v.width > kMaxSegmentWidth) {
          unpackStringValueInto(at, v.width, &s.raw[0]);
          value = s.raw.data();
        } else {
          value = reinterpret_cast<const char*>(at);
        }
        // A value that is its own UTF-8 form and fits its fixed slot goes
        // there as it is stored, trailing blanks and all (the slot is blank-
        // padded anyway): no trimming, no decoder.
        if (col.fixed != nullptr && n <= col.fixedWidth &&
            (asciiOnly(value, n) ? s.asciiCopies : s.utf8 && firstInvalidUtf8(value, n) == n)) {
          char* out = col.fixed + static_cast<std::size_t>(done) * col.fixedWidth;
          // A copy of constant length 8 can become a single load and store, which a length known
          // only at run time does not allow.
          if (n == 8) {
            std::memcpy(out, value, 8);
          } else {
            std::memcpy(out, value, n);
          }
          if (n < col.fixedWidth) std::memset(out + n, ' ', col.fixedWidth - n);
          continue;
        }
        while (n > 0 && value[n - 1] == ' ') --n;
        // A value that is its own UTF-8 form (valid UTF-8 in a UTF-8 file,
        // ASCII where ASCII bytes are ASCII) goes out as it is stored.
        const char* text = value;
        std::size_t w = n;
        const bool ascii = asciiOnly(value, n);
        if (!(ascii ? s.asciiCopies : s.utf8 && firstInvalidUtf8(value, n) == n)) {
          TextResult r = s.decoder.decode(value, n, &s.decoded[0], s.decoded.size(), s.bad);
          if (!r.ok()) {
            // The current case is not yet counted in done or stagedCount, so its numbers are not
            // delivered. String columns handled earlier may already hold its value; only the first
            // done entries count.
            flush();
            if (got != nullptr) *got = done;
            Status failure{RC_CASE_DATA_CORRUPT, s.path + ": case " + std::to_string(caseNumber) + ", variable " +
                                                     v.name + ": " + textStatusName(r.status) + " at byte " +
                                                     std::to_string(r.offset)};
            if (r.status == TextStatus::Undecodable) {
              failure.undecodable.variable = col.variable;
              failure.undecodable.caseNumber = caseNumber;
              failure.undecodable.byteOffset = static_cast<std::int64_t>(r.offset);
              failure.undecodable.value.assign(value, n);
            }
            return failure;
          }
          text = s.decoded.data();
          w = r.written;
          while (w > 0 && text[w - 1] == ' ') --w;
        }
        if (col.fixed != nullptr) {
          // The trimmed UTF-8 length decides, not the declared width. "Paris" in a variable of
          // width 10 fits a slot of 8, though it missed the direct copy above; eight accented
          // Latin-1 letters need 16 bytes and do not fit.
          if (w > col.fixedWidth) {
            flush();
            if (got != nullptr) *got = done;
            return Status{RC_BUFFER_TOO_SMALL, s.path + ": case " + std::to_string(caseNumber) + ", variable " +
                                                   v.name + ": the value takes " + std::to_string(w) +
                                                   " bytes in UTF-8, more than the column's " +
                                                   std::to_string(col.fixedWidth)};
          }
          char* out = col.fixed + static_cast<std::size_t>(done) * col.fixedWidth;
          std::memcpy(out, text, w);
          if (w < col.fixedWidth) std::memset(out + w, ' ', col.fixedWidth - w);
        } else {
          col.text->append(text, w);
          // Each value's end is the next one's start: "Paris", "N/A" and an empty value appended
          // to an empty text give offsets 0, 5, 8, 8.
          col.offsets[done + 1] = static_cast<std::int64_t>(col.text->size());
        }
      }
      ++done;
      // Without number columns nothing is staged and the count stays 0.
      if (!s.numbers.empty() && ++stagedCount == s.stagedCapacity) flush();
    }
    flush();
  } catch (const std::bad_alloc&) {
    // Cases finished before memory ran out still have numbers in staging; they go out here so that
    // they match the reported count.
    flush();
    if (got != nullptr) *got = done;
    return Status{RC_OUT_OF_MEMORY, s.path + ": out of memory"};
  }
  if (got != nullptr) *got = done;
  return Status();
}

}  // namespace modern
}  // namespace kova
