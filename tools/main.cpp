// kova: look into a system file, export its cases, make one from a CSV file.
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cases_command.h"
#include "failure.h"
#include "import_command.h"
#include "info_command.h"
#include "number_format.h"
#include "output_file.h"

namespace {

using namespace kova_tool;

// Messages quote headers and paths, which may hold line breaks; shown as \n
// and \r they keep the message on one line.
std::string oneLine(const std::string& message) {
  std::string s;
  for (char c : message) {
    if (c == '\n')
      s += "\\n";
    else if (c == '\r')
      s += "\\r";
    else
      s.push_back(c);
  }
  return s;
}

int usageError(const std::string& message) {
  std::fprintf(stderr, "kova: %s (see kova --help)\n", oneLine(message).c_str());
  return kExitUsage;
}

// The command is the first argument that is no option (the options before
// it, --help and --version, take no value). One that is not a command is
// named here; the parser would only say that a command is required.
std::string unknownCommand(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (!a.empty() && a[0] == '-') continue;
    if (a == "info" || a == "cases" || a == "import") return "";
    return "unknown command \"" + a + "\"; the commands are info, cases and import";
  }
  return "";
}

// "--compress" takes an optional kind. Followed by anything else (the CSV
// file, another option) it is the flag it always was: byte code. Rewritten
// so that the parser does not take that argument as the kind.
std::vector<std::string> withCompressKinds(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] != "--compress") continue;
    const bool kind = i + 1 < args.size() &&
                      (args[i + 1] == "none" || args[i + 1] == "bytecode" || args[i + 1] == "zlib");
    if (!kind) args[i] = "--compress=bytecode";
  }
  return args;
}

int run(int argc, char** argv) {
  CLI::App app{"kova: look into a system file, export its cases, make one from a CSV file.\n"
               "Exit status: 1 for a wrong command line, 2 for a file that cannot be read or written,\n"
               "3 when cases finished but the file's case count disagrees with its data."};
  app.set_version_flag("--version", std::string("kova ") + KOVA_TOOL_VERSION);
  app.require_subcommand(1, 1);

  InfoOptions info;
  CLI::App* infoCmd = app.add_subcommand("info", "Show the file label, time stamp, compression, cases, "
                                                 "weight, auxiliary records and the table of variables");
  infoCmd->add_option("FILE", info.path, "The system file")->required();
  infoCmd->add_flag("--labels", info.labels, "List each variable's value labels too");
  infoCmd->add_flag("--json", info.json, "Print one JSON document (field names in the README)");
  infoCmd->add_option("--encoding", info.encoding,
                      "Decode the file's texts from this encoding instead of the one it names")
      ->type_name("NAME");

  CasesOptions cases;
  CLI::App* casesCmd = app.add_subcommand("cases", "Write the cases as CSV (RFC 4180) with a header row of "
                                                   "variable names; system-missing values are empty fields");
  casesCmd->add_option("FILE", cases.path, "The system file")->required();
  // Counts are read as decimal numbers here, not by the parser (which
  // would take 010 as octal and 0x10 as hexadecimal).
  std::string firstText, limitText;
  CLI::Option* firstOpt =
      casesCmd->add_option("--first", firstText, "Number of the first case to write (1 = the first case)");
  firstOpt->type_name("N");
  CLI::Option* limitOpt = casesCmd->add_option("--limit", limitText, "Write at most this many cases");
  limitOpt->type_name("M");
  casesCmd->add_flag("--labels", cases.labels, "Write value labels in place of the values that have one");
  casesCmd->add_flag("--tsv", cases.tsv, "Separate fields by tabs instead of commas");
  casesCmd->add_option("--encoding", cases.encoding,
                       "Decode the file's texts from this encoding instead of the one it names (output is UTF-8)")
      ->type_name("NAME");

  ImportOptions import;
  std::string label, dictionary;
  CLI::App* importCmd = app.add_subcommand("import", "Make a system file from a CSV file with a header row");
  importCmd->add_option("CSV", import.csvPath, "The CSV file")->required();
  importCmd->add_option("OUT", import.outPath, "The system file to write (replaced if it exists)")->required();
  std::string compression;
  CLI::Option* compressOpt =
      importCmd
          ->add_option("--compress", compression,
                       "Store the cases compressed: bytecode (also --compress alone), zlib, or none")
          ->expected(0, 1)
          ->type_name("[KIND]");
  CLI::Option* labelOpt = importCmd->add_option("--label", label, "The file label (at most 64 characters)");
  importCmd->add_flag("--truncate", import.truncate,
                      "Cut fields longer than the string width instead of failing");
  CLI::Option* dictOpt = importCmd->add_option(
      "--dictionary", dictionary,
      "JSON file with names, labels, formats, missing values, value labels, display, roles, attributes, "
      "documents, encoding and weight");

  std::vector<std::string> args = withCompressKinds(argc, argv);
  std::vector<char*> argvCompress;
  for (std::string& a : args) argvCompress.push_back(&a[0]);
  try {
    app.parse(static_cast<int>(argvCompress.size()), argvCompress.data());
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) return app.exit(e);
    std::string unknown = unknownCommand(argc, argv);
    return usageError(unknown.empty() ? e.what() : unknown);
  }
  constexpr long kMaxCount = 2147483647;
  if (*firstOpt) {
    std::string error = parseCount(firstText, 1, kMaxCount, cases.first);
    if (!error.empty()) return usageError("--first: " + error);
  }
  if (*limitOpt) {
    std::string error = parseCount(limitText, 0, kMaxCount, cases.limit);
    if (!error.empty()) return usageError("--limit: " + error);
  }
  if (*compressOpt) {
    if (compression.empty() || compression == "bytecode")
      import.compression = KOVA_COMPRESSION_BYTECODE;
    else if (compression == "zlib")
      import.compression = KOVA_COMPRESSION_ZLIB;
    else if (compression == "none")
      import.compression = KOVA_COMPRESSION_NONE;
    else
      return usageError("--compress: \"" + compression + "\" is none of none, bytecode and zlib");
  }
  if (*labelOpt) import.label = label;
  if (*dictOpt) import.dictionaryPath = dictionary;

  if (*infoCmd) return runInfo(info);
  if (*casesCmd) return runCases(cases);
  removeTemporaryOnSignals();
  return runImport(import);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const kova_tool::Failure& f) {
    std::fflush(stdout);
    std::fprintf(stderr, "kova: %s\n", oneLine(f.message).c_str());
    return f.exitStatus;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "kova: out of memory\n");
    return kova_tool::kExitFile;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kova: %s\n", e.what());
    return kova_tool::kExitFile;
  }
}
