/*
 * Checks column names and makes unique ones on top of the library's naming functions. NameMaker
 * keeps the folded form of each name it reserves, and make consults that set for the header itself
 * and, through isTaken, during repair.
 */
#include "names.h"

#include <stdexcept>

#include "text/encoding_names.h"
#include "text/names.h"
#include "text/text_codec.h"

namespace kova_tool {
namespace {

std::string folded(std::string_view name) {
  std::string out(name.size() * 3 / 2 + 8, '\0');
  std::size_t n = kova::foldName(name, &out[0], out.size());
  // foldName returns the length it needs; if the first guess was too small, the second call has
  // room for it all.
  if (n > out.size()) {
    out.resize(n);
    n = kova::foldName(name, &out[0], out.size());
  }
  out.resize(n);
  return out;
}

bool isTaken(std::string_view candidate, void* context) {
  return static_cast<const NameMaker*>(context)->taken(candidate);
}

}  // namespace

bool isValidVarName(std::string_view name) { return kova::checkName(name, nullptr).ok(); }

std::string nameProblem(std::string_view name) {
  kova::NameCheck c = kova::checkName(name, nullptr);
  return c.ok() ? std::string() : kova::nameProblemText(c.problem);
}

NameMaker::NameMaker(const std::string& encoding) {
  const kova::EncodingInfo* e = encoding.empty() ? nullptr : kova::encodingByName(encoding);
  if (e && std::string_view(e->name) != "UTF-8") {
    encoder_ = std::make_unique<kova::TextEncoder>();
    // An encoding that cannot be opened leaves the encoder null, so the UTF-8 rules apply.
    if (!encoder_->open(*e)) encoder_.reset();
  }
}

// Defined here, where TextEncoder is complete, as unique_ptr needs to delete it.
NameMaker::~NameMaker() = default;

std::string NameMaker::problem(std::string_view name) const {
  kova::NameCheck c = kova::checkName(name, encoder_.get());
  return c.ok() ? std::string() : kova::nameProblemText(c.problem);
}

void NameMaker::reserve(std::string_view name) { folded_.insert(folded(name)); }

bool NameMaker::taken(std::string_view name) const { return folded_.count(folded(name)) != 0; }

std::string NameMaker::make(std::string_view header) {
  if (valid(header) && !taken(header)) {
    reserve(header);
    return std::string(header);
  }
  kova::RepairedName repaired;
  kova::NameProblem p = kova::repairName(header, isTaken, this, encoder_.get(), &repaired);
  if (p != kova::NameProblem::None)
    throw std::runtime_error(std::string("no name for the column: ") + kova::nameProblemText(p));
  std::string name(repaired.view());
  // Without this the next equal header would get the same name again.
  reserve(name);
  return name;
}

}  // namespace kova_tool
