// An output file that appears only when it is complete: written under a
// temporary name in the same directory and renamed at the end.
#ifndef KOVA_TOOLS_OUTPUT_FILE_H
#define KOVA_TOOLS_OUTPUT_FILE_H

#include <string>

namespace kova_tool {

class OutputFile {
 public:
  OutputFile() = default;
  // Removes the temporary file unless commit() succeeded.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates a new, empty, uniquely named file beside finalPath (mkstemp in
  // its directory, so no other file is ever overwritten or followed through
  // a link), with the permissions a newly created file gets under the
  // process's umask. False with error() set on failure.
  bool create(const std::string& finalPath);

  // The temporary name to write to.
  const std::string& temporaryPath() const { return temporary_; }

  // Renames the temporary file to the final path (replacing a file there).
  // False with error() set on failure; the temporary file is then removed.
  bool commit();

  // Removes the temporary file now.
  void discard();

  const std::string& error() const { return error_; }

 private:
  std::string final_;
  std::string temporary_;
  std::string error_;
  bool committed_ = false;
};

// Makes SIGINT, SIGTERM and SIGHUP remove the temporary file of the one
// OutputFile in progress before the process ends, so an interrupted import
// leaves nothing behind. Called once by main.
void removeTemporaryOnSignals();

}  // namespace kova_tool

#endif
