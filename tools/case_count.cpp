#include "case_count.h"

namespace kova_tool {
namespace {

std::string cases(long n) { return std::to_string(n) + (n == 1 ? " case" : " cases"); }

}  // namespace

std::string countDisagreement(std::int64_t recorded, const ExportExtent& seen) {
  if (recorded < 0) return "";
  const std::string header = "the header records " + cases(recorded) + " but the data ";
  const long last = seen.first - 1 + seen.written;  // the data hold cases 1..last at least
  if (!seen.reachedEnd) {
    if (seen.written > 0 && last > recorded) return header + "hold at least " + std::to_string(last);
    return "";
  }
  if (seen.written > 0 || seen.first == 1) {
    if (last != recorded) return header + "hold " + std::to_string(last);
    return "";
  }
  // Nothing read from a first case behind the end: the data hold fewer
  // than first cases.
  if (recorded >= seen.first) return header + "end before case " + std::to_string(seen.first);
  return "";
}

}  // namespace kova_tool
