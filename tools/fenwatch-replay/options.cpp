// Parsing the command line into Options, with the error shown for a bad one.
#include "options.h"

namespace replay {

// Reads args from index 1 on, skipping the program name. On false, `error` holds the one message
// to show; `o` may be half filled.
bool ParseOptions(const std::vector<std::string>& args, Options& o, std::string& error) {
  std::vector<std::string> positional;
  std::string formOption;  // the option that chose the output form
  bool colorGiven = false;
  // --check and --json, in either order, combine into a check told as JSON. After that, a repeated
  // --check or --json keeps the combination. Repeating the same form option is allowed; any other
  // second form fails. For example, "--json --check --plain" becomes kCheck with checkJson, then
  // fails with "--check and --plain cannot be used together".
  auto setForm = [&](Form form, const std::string& name) {
    // --check with --json: the check, told as one JSON object.
    const bool checkAndJson = (formOption == "--check" && name == "--json") ||
                              (formOption == "--json" && name == "--check");
    if (checkAndJson || (o.checkJson && (name == "--check" || name == "--json"))) {
      o.form = Form::kCheck;
      o.checkJson = true;
      formOption = "--check";
      return true;
    }
    if (!formOption.empty() && formOption != name) {
      error = formOption + " and " + name + " cannot be used together: choose one output";
      return false;
    }
    o.form = form;
    formOption = name;
    return true;
  };
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    // "--option=value" is the same as "--option value".
    std::string name = a, value;
    bool hasValue = false;
    // Only arguments that start with "--" are split, at the first '='. "--svg=" gives an empty
    // value that still counts as given, and "--help=x" still means --help.
    if (a.rfind("--", 0) == 0 && a.find('=') != std::string::npos) {
      name = a.substr(0, a.find('='));
      value = a.substr(a.find('=') + 1);
      hasValue = true;
    }
    // The next argument is taken whatever it looks like, so "--svg --plain" makes the picture path
    // "--plain" rather than choosing a form.
    auto takeValue = [&]() -> bool {
      if (hasValue) return true;
      if (i + 1 >= args.size()) return false;
      value = args[++i];
      return true;
    };
    // --help and --version return at once: arguments after them are neither read nor checked, and
    // a missing MODULE is not reported.
    if (name == "--help" || name == "-h") {
      o.help = true;
      return true;
    } else if (name == "--version") {
      o.version = true;
      return true;
    } else if (name == "--mask-time") {
      o.maskTime = true;
    } else if (name == "--no-logger") {
      o.noLogger = true;
    } else if (name == "--keep") {
      o.keep = true;
    } else if (name == "--plain" || name == "--json" || name == "--dump" || name == "--check") {
      const Form form = name == "--plain"  ? Form::kPlain
                        : name == "--json" ? Form::kJson
                        : name == "--dump" ? Form::kDump
                                           : Form::kCheck;
      if (!setForm(form, name)) return false;
    } else if (name == "--logger" || name == "--svg" || name == "--color") {
      if (!takeValue()) {
        error = name + " needs a value (see --help)";
        return false;
      }
      if (name == "--logger") {
        o.loggerPath = value;
      } else if (name == "--svg") {
        o.svgPath = value;
      } else if (value == "auto" || value == "always" || value == "never") {
        o.color = value;
        colorGiven = true;
      } else {
        error = "--color takes auto, always or never, not " + value;
        return false;
      }
    } else if (a.size() > 1 && a[0] == '-') {
      error = "unknown option " + a + " (see --help)";
      return false;
    } else {
      positional.push_back(a);
    }
  }
  // The other outputs have no colours: "never" and "auto" ask for nothing
  // they lack (a wrapper may pass one always); "always" would.
  if (colorGiven && o.form != Form::kHuman && o.color == "always") {
    error = "--color always and " + formOption +
            " cannot be used together: colours are only in the default output";
    return false;
  }
  if (o.form == Form::kDump && !o.svgPath.empty()) {
    error = "--dump and --svg cannot be used together: --dump loads nothing";
    return false;
  }
  // --dump takes just SCRIPT, every other form takes MODULE then SCRIPT; extra or missing
  // positionals are reported with the first one out of place.
  const bool dump = o.form == Form::kDump;
  const size_t wanted = dump ? 1 : 2;
  if (positional.size() > wanted) {
    error = "unexpected argument " + positional[wanted] +
            (dump ? ": --dump takes one SCRIPT" : ": MODULE and SCRIPT come first, then nothing") +
            " (see --help)";
    return false;
  }
  if (positional.size() < wanted) {
    error = dump                 ? "expected SCRIPT after --dump (see --help)"
            : positional.empty() ? "expected MODULE and SCRIPT (see --help)"
                                 : "expected SCRIPT after MODULE " + positional[0] + " (see --help)";
    return false;
  }
  if (!dump) o.module = positional.front();
  // The script is the last positional argument, which under --dump is the only one.
  o.script = positional.back();
  return true;
}

}  // namespace replay
