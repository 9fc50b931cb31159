// Reading and seeking cases: state kept between reads and the case index.
#ifndef KOVA_CASES_CASE_READER_H
#define KOVA_CASES_CASE_READER_H

namespace kova {

struct SeekState;

void releaseSeekState(SeekState* state) noexcept;

}  // namespace kova

#endif
