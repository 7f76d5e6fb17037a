#!/usr/bin/env python3
"""Cross-checks each program's --help with its man page source, so that
neither loses an option or a command.

    check_man_help.py MAN_DIR SALVORA TAVRIN [DESKTOP_PROGRAM]

salvora: the commands of `salvora --help` are the "## salvora COMMAND"
sections of salvora.1.scd; each command's --help options are the options
defined in its section (a section that names the *SCAN OPTIONS* takes those
too); the global options are those of GLOBAL OPTIONS. The other programs:
the options of --help are those their page defines.
"""
import re
import subprocess
import sys

OPTION = re.compile(r"--[a-z][a-z-]*")


def help_text(*argv):
    run = subprocess.run(list(argv), capture_output=True, text=True, timeout=60)
    if run.returncode != 0:
        sys.exit("%s exited %d" % (" ".join(argv), run.returncode))
    return run.stdout


def help_options(text):
    """Options in the option column: a line that starts with blanks and
    --, up to the two blanks before the description."""
    found = set()
    for line in text.splitlines():
        if re.match(r"\s+--", line):
            found.update(OPTION.findall(re.split(r"\s{2,}", line.strip())[0]))
    return found


def defined(lines):
    """Options a man page defines: the term lines that start with *--."""
    found = set()
    for line in lines:
        if line.startswith("*--"):
            found.update(OPTION.findall(line))
    return found


def sections(path, marker):
    """Lines of the page by heading ("# X" or "## X") that starts with marker."""
    out, name = {}, None
    for line in open(path, encoding="utf-8").read().splitlines():
        heading = re.match(r"#+ (.*)", line)
        if heading:
            name = heading.group(1)
            out.setdefault(name, [])
        elif name is not None:
            out[name].append(line)
    return out


failures = []


def compare(what, from_help, from_man):
    # --help itself is everywhere; the help texts do not list it.
    from_help, from_man = from_help - {"--help"}, from_man - {"--help"}
    for o in sorted(from_help - from_man):
        failures.append("%s: %s is in --help but not in the man page" % (what, o))
    for o in sorted(from_man - from_help):
        failures.append("%s: %s is in the man page but not in --help" % (what, o))


def main():
    man_dir, salvora, tavrin = sys.argv[1:4]
    desktop = sys.argv[4] if len(sys.argv) > 4 else None

    page = sections(man_dir + "/salvora.1.scd", "")
    top = help_text(salvora, "--help")
    commands = []
    in_commands = False
    for line in top.splitlines():
        if line.startswith("commands:"):
            in_commands = True
        elif in_commands and re.match(r"  [a-z]", line):
            commands.append(line.split()[0])
        elif in_commands and not line.strip():
            in_commands = False
    if not commands:
        sys.exit("no commands in salvora --help")
    man_commands = {k.split()[1]: v for k, v in page.items() if k.startswith("salvora ")}
    compare("salvora commands", set(commands), set(man_commands))
    compare("salvora global options", help_options(top), defined(page.get("GLOBAL OPTIONS", [])))
    scan_options = defined(page.get("SCAN OPTIONS", []))
    for command in commands:
        if command not in man_commands:
            continue
        lines = man_commands[command]
        man = defined(lines)
        if any("*SCAN" in line or "SCAN OPTIONS" in line for line in lines):
            man |= scan_options
        compare("salvora " + command, help_options(help_text(salvora, command, "--help")), man)

    compare("Tavrin", help_options(help_text(tavrin, "--help")),
            defined(sum(sections(man_dir + "/Tavrin.1.scd", "").values(), [])))
    if desktop:
        compare("SalvoraDataRetriever", help_options(help_text(desktop, "--help")),
                defined(sum(sections(man_dir + "/SalvoraDataRetriever.1.scd", "").values(), [])))

    for f in failures:
        print(f)
    checked = len(commands) + 2 + (1 if desktop else 0)
    print("man: %d passed, %d failed" % (checked, len(failures)))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
