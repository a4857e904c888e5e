/*
 * Turns argument words into option values along two paths. The main program first pairs its words
 * leniently in pair_main_arguments; read_main_options then holds the pairs against the option
 * table and fills in the values. parse_command does both in one pass for a subcommand and stops
 * with an error at a word it cannot place. Both paths split "--key=value" through joined_pair.
 */
#include "front/CommandLine.hh"

#include <string_view>

namespace {

bool is_help(std::string_view word) { return word == "-h" || word == "--help"; }

// key and value of "--key=value" when key is one front takes.
std::optional<std::pair<std::string, std::string>> joined_pair(Front front, std::string_view word) {
  if (!word.starts_with("--")) return std::nullopt;
  // Splitting at the first '=' lets a value hold more of them: "--output_dir=a=b" gives the value
  // "a=b".
  const std::size_t equals = word.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  const std::string_view key = word.substr(0, equals);
  // An unknown "--x=1" of the main program is thus an ordinary key that takes the next argument as
  // its value. For a subcommand it is split all the same, and parse_command passes the unknown key
  // on to set.
  if (front == Front::main && !find_option(front, key)) return std::nullopt;
  return std::make_pair(std::string(key), std::string(word.substr(equals + 1)));
}

}  // namespace

MainCommandLine pair_main_arguments(int argc, char** argv) {
  MainCommandLine command_line;
  if (argc > 0) command_line.arguments.emplace_back(argv[0]);
  for (int k = 1; k < argc;) {
    const std::string key = argv[k];
    const OptionRow* row = find_option(Front::main, key);
    // Tested only where a key stands: in "--output_dir --help" the second word is the folder's
    // name, not a call for help.
    if ((row && row->kind == ValueKind::flag) || is_help(key) || key == "--version") {
      if (row) command_line.switches.insert(key);
      command_line.help |= is_help(key);
      command_line.version |= key == "--version";
      ++k;
      continue;
    }
    command_line.arguments.push_back(key);
    if (const auto pair = joined_pair(Front::main, key)) {
      command_line.pairs[pair->first] = pair->second;
      ++k;
      continue;
    }
    if (k + 1 >= argc) {
      command_line.unpaired_key = key;
      break;
    }
    const std::string value = argv[k + 1];
    command_line.arguments.push_back(value);
    k += 2;
    // k is already past the value here, so the pairing goes on correctly; both words are in
    // arguments, where the search below finds them.
    if (key == "-r") continue;
    command_line.pairs[key] = value;
  }
  // Stopping one short of the end keeps a last "-r" without a value from reading past the list.
  for (std::size_t k = 0; k + 1 < command_line.arguments.size(); ++k) {
    if (command_line.arguments[k] == "-r") {
      command_line.flags = command_line.arguments[k + 1];
      break;
    }
  }
  return command_line;
}

MainOptions read_main_options(const MainCommandLine& command_line) {
  MainOptions options;
  // The pairs are a sorted map, so these warnings come in the order of the keys, not as typed.
  for (const auto& [key, value] : command_line.pairs) {
    if (!find_option(Front::main, key)) {
      const std::string nearest = nearest_key(Front::main, key);
      options.warnings.push_back("  warning: unknown option " + key + " is ignored; did you mean " + nearest + "?");
    }
  }
  for (const std::string& key : command_line.switches) options.values.set_flag(key);
  // In table order, so that the first option refused is the first there.
  for (const OptionRow* row : options_of(Front::main)) {
    const auto found = command_line.pairs.find(std::string(row->key));
    if (found != command_line.pairs.end()) options.values.set(row->key, found->second);
  }
  options.warnings.insert(options.warnings.end(), options.values.warnings().begin(), options.values.warnings().end());
  return options;
}

Command parse_command(Front front, std::span<const std::string> arguments, bool takes_positional) {
  Command command{OptionValues(front), {}, false};
  for (std::size_t k = 0; k < arguments.size(); ++k) {
    const std::string& word = arguments[k];
    // Words before the help key have been checked by now and may have raised an error; those after
    // it are not read.
    if (is_help(word)) {
      command.help = true;
      return command;
    }
    if (!word.starts_with("-") || word == "-") {
      if (!takes_positional) {
        throw OptionError(word + " is not an option: options are given as --key value or --key=value");
      }
      command.positional.push_back(word);
      continue;
    }
    std::string key = word;
    std::optional<std::string> value;
    if (const auto pair = joined_pair(front, word)) {
      key = pair->first;
      value = pair->second;
    }
    const OptionRow* row = find_option(front, key);
    // Counts both spellings alike: "--seed 1 --seed=2" is refused.
    if (row && command.values.given(row->key)) throw OptionError(key + " is given twice: give it once");
    if (row && row->kind == ValueKind::flag && !value) {
      command.values.set_flag(key);
      continue;
    }
    // An unknown key has no row and leaves the next word alone. For a known key ++k takes that
    // word unexamined, so a value may begin with a dash.
    if (!value && row) {
      if (k + 1 >= arguments.size()) throw OptionError(key + " has no value: it must be " + requirement(*row));
      value = arguments[++k];
    }
    command.values.set(key, value.value_or(""));
  }
  return command;
}
