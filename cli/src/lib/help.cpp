/*
 * Builds its texts by walking the command table and appending to strings, so a command or option
 * added to the table shows up in the help and in the completion script with no edit here. Command
 * entries hold only option names; CommandTable::option turns them into the full descriptions. The
 * completion script is bash source with the names pasted in as they are, so they have to stay
 * plain words without quotes or blanks.
 */
#include "lib/help.h"

namespace ferrolith::cli {

namespace {

constexpr std::size_t kOptionColumn = 26;

std::string option_usage(const CommandOption& o) {
    std::string text = o.name;
    if (o.alias != nullptr) text = std::string(o.alias) + ", " + text;
    if (o.value_name != nullptr) text += std::string(" ") + o.value_name;
    return text;
}

std::string option_line(const CommandOption& o) {
    std::string usage = "  " + option_usage(o);
    // At least two blanks separate usage and help: a usage of 24 characters is padded to 26, while
    // one of 25 sends the help to its own line, indented to the same column.
    usage += usage.size() + 2 <= kOptionColumn ? std::string(kOptionColumn - usage.size(), ' ')
                                               : "\n" + std::string(kOptionColumn, ' ');
    return usage + o.help + "\n";
}

std::string usage_line(const CommandTable& table, const CommandEntry& c) {
    std::string line = std::string("ferrolith-cli ") + c.name;
    for (const std::string& name : c.options) {
        // A name the table doesn't know is left out without an error.
        if (const CommandOption* o = table.option(name)) line += " [" + option_usage(*o) + "]";
    }
    if (*c.operands != '\0') line += std::string(" ") + c.operands;
    return line;
}

}  // namespace

std::string global_help(const CommandTable& table) {
    std::string out =
        "Usage: ferrolith-cli [--server URL] [--account NAME] [--password-fd N] COMMAND ...\n\n"
        "Opens your Ferrolith vault from the sync server and reads from it. The master "
        "password is\nasked on the terminal (without echo), read from file descriptor N with "
        "--password-fd,\nor not at all while 'ferrolith-cli unlock' keeps a session.\n\n"
        "Commands:\n";
    for (const CommandEntry& c : table.commands) {
        std::string name = std::string("  ") + c.name;
        // The two-blank indent counts, so a 3-letter name gets 13 blanks; a name that fills the 18
        // columns still gets one.
        name += std::string(name.size() < 18 ? 18 - name.size() : 1, ' ');
        out += name + c.summary + "\n";
    }
    out += "\nOptions for every command:\n";
    for (const CommandOption& o : table.global_options) out += option_line(o);
    out +=
        "\nServer and account also come from FERROLITH_SERVER and FERROLITH_ACCOUNT, or from\n"
        "$XDG_CONFIG_HOME/ferrolith/cli.conf (\"server = URL\", \"account = NAME\" lines).\n\n"
        "Exit codes: 0 success; 1 usage error; 2 vault or server error; for run, the "
        "command's own\ncode, or 128+N when signal N ended it.\n\n"
        "'ferrolith-cli help COMMAND' or 'ferrolith-cli COMMAND --help' explains one command.\n";
    return out;
}

std::string command_help(const CommandTable& table, const CommandEntry& c) {
    // Turns the line from the command list into a sentence: a first letter from a to z is raised
    // and a full stop is added below, so the summary in the table should not bring its own.
    std::string summary = c.summary;
    if (!summary.empty() && summary[0] >= 'a' && summary[0] <= 'z')
        summary[0] = static_cast<char>(summary[0] - 'a' + 'A');
    std::string out = "Usage: " + usage_line(table, c) + "\n\n" + summary + ".\n";
    // Printed as it stands, so details has to end with its own line break.
    if (*c.details != '\0') out += std::string("\n") + c.details;
    if (c.more_help != nullptr) out += "\n" + c.more_help();
    if (!c.options.empty()) {
        out += "\nOptions:\n";
        for (const std::string& name : c.options) {
            if (const CommandOption* o = table.option(name)) out += option_line(*o);
        }
    }
    out += "\nOptions for every command: ";
    bool first = true;
    for (const CommandOption& o : table.global_options) {
        out += (first ? "" : ", ") + std::string(o.name);
        first = false;
    }
    return out + " (see ferrolith-cli --help).\n";
}

std::string bash_completion(const CommandTable& table) {
    std::string globals;
    for (const CommandOption& o : table.global_options) globals += std::string(" ") + o.name;
    std::string commands;
    for (const CommandEntry& c : table.commands) commands += std::string(" ") + c.name;
    // Options whose value is a file complete file names; other values are left to the user.
    std::string with_values;
    std::string with_files;
    for (const auto* list : {&table.global_options, &table.command_options}) {
        for (const CommandOption& o : *list) {
            if (o.value_name == nullptr) continue;
            // Joined with "|" because the script uses the list as one case pattern, which needs at
            // least one name; with_files is joined with blanks because it is searched as text.
            with_values += std::string(with_values.empty() ? "" : "|") + o.name;
            // The value name in the table decides this, so renaming FILE there stops file
            // completion for that option.
            if (std::string(o.value_name) == "FILE") with_files += std::string(" ") + o.name;
        }
    }
    std::string cases;
    for (const CommandEntry& c : table.commands) {
        std::string own;
        for (const std::string& name : c.options) own += " " + name;
        cases += std::string("        ") + c.name + ") opts=\"" + own + "\" ;;\n";
    }
    // The script first looks at the word before the cursor: after an option with a value it offers
    // file names or nothing. Otherwise it looks for the command and offers that command's options
    // and the global ones, command names after "help", or commands and global options when no
    // command is typed yet. The blanks around the lists and the searched words make the text
    // search match whole words only.
    return "# bash completion for ferrolith-cli; made by 'ferrolith-cli completion' from its "
           "command table.\n"
           "_ferrolith_cli() {\n"
           "    local cur prev cmd opts i\n"
           "    cur=${COMP_WORDS[COMP_CWORD]}\n"
           "    prev=${COMP_WORDS[COMP_CWORD-1]}\n"
           "    case $prev in\n"
           "        " +
           with_values +
           ")\n"
           "            case \" " +
           with_files +
           " \" in *\" $prev \"*) "
           "COMPREPLY=($(compgen -f -- \"$cur\")) ;; esac\n"
           "            return ;;\n"
           "    esac\n"
           "    cmd=\n"
           "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
           "        [[ ${COMP_WORDS[i]} == -- ]] && { COMPREPLY=($(compgen -c -- \"$cur\")); "
           "return; }\n"
           "        case \" " +
           commands +
           " \" in *\" ${COMP_WORDS[i]} \"*) cmd=${COMP_WORDS[i]}; "
           "break ;; esac\n"
           "    done\n"
           "    opts=\n"
           "    case $cmd in\n" +
           cases + "        '') COMPREPLY=($(compgen -W \"" + commands + globals +
           "\" -- \"$cur\")); return ;;\n"
           "    esac\n"
           "    if [[ $cmd == help && $cur != -* ]]; then\n"
           "        COMPREPLY=($(compgen -W \"" +
           commands +
           "\" -- \"$cur\")); return\n"
           "    fi\n"
           "    COMPREPLY=($(compgen -W \"$opts" +
           globals +
           "\" -- \"$cur\"))\n"
           "}\n"
           "complete -F _ferrolith_cli ferrolith-cli\n";
}

}  // namespace ferrolith::cli
