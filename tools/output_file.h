// An output file that appears only when it is complete, replacing a file of
// the same name only when nobody else has that file open.
//
// The file is made without a name (O_TMPFILE in the final file's directory)
// and given one only at commit, so a process that dies half-way -- even by
// SIGKILL -- leaves nothing behind. Where the file system cannot make an
// unnamed file, it is written under a short temporary name in the same
// directory, which removeTemporaryOnSignals() removes on every catchable
// signal.
//
// An existing final file is held from create() until the rename with an
// update open under the library's sharing rule (platform/file.h): create()
// fails while another process reads or writes it, and nobody can begin to
// write it while it is held. The new file gets the existing file's mode, and
// its owner and group where the process may give them.
#ifndef KOVA_TOOLS_OUTPUT_FILE_H
#define KOVA_TOOLS_OUTPUT_FILE_H

#include <sys/types.h>

#include <string>

#include "platform/file.h"

namespace kova_tool {

class OutputFile {
 public:
  // allowUnnamed false always writes under a temporary name (as on a file
  // system without O_TMPFILE); for tests.
  explicit OutputFile(bool allowUnnamed = true) : allowUnnamed_(allowUnnamed) {}
  // Removes the temporary file unless commit() succeeded.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Takes hold of an existing finalPath and creates the new, empty file
  // beside it. False with error() set on failure; inUse() tells that
  // another open holds finalPath.
  bool create(const std::string& finalPath);

  // The name to write the new file through: /proc/self/fd/N of the unnamed
  // file, or its temporary name.
  const std::string& writePath() const { return writePath_; }
  // True when the new file has no name in the directory until commit().
  bool unnamed() const { return unnamed_; }

  // Puts the new file in place of the final path (replacing a file there),
  // with the mode, owner and group of the file it replaces. False with
  // error() set on failure; the new file is then discarded.
  bool commit();

  // Discards the new file now and lets go of the final one.
  void discard();

  const std::string& error() const { return error_; }
  bool inUse() const { return inUse_; }

 private:
  bool holdFinal();
  bool createUnnamed(const std::string& dir);
  bool createNamed(const std::string& dir);
  void takeAttributes();
  bool linkUnnamed();
  bool fail(const std::string& what);

  bool allowUnnamed_;
  bool unnamed_ = false;
  bool committed_ = false;
  bool inUse_ = false;
  int fd_ = -1;              // the new file
  std::string final_;
  std::string writePath_;
  std::string temporary_;    // its name in the directory, while it has one there
  kova::File hold_;          // the existing final file while it is held
  bool replacing_ = false;   // a final file existed when it was taken hold of
  mode_t mode_ = 0;          // and its mode, owner and group
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  std::string error_;
};

// The message of an OutputFile whose final file another open holds.
extern const char* const kOutputInUse;

// Makes every catchable signal that would end the process remove the named
// temporary file of the OutputFile in progress first (signals that are
// ignored, or caught by others, are left so), and makes SIGXFSZ -- a write
// beyond the process's file size limit -- fail the write instead of ending
// the process; fileSizeLimitReached() then tells. Called once by main.
void removeTemporaryOnSignals();

// True once a write went beyond the process's file size limit.
bool fileSizeLimitReached();

}  // namespace kova_tool

#endif
