# The list of programs (programs.txt at the top) for the scripts in tools/, which source
# this file after setting $top to the top folder.

# The lines of the list without its comments: NAME FOLDER SCREEN-KEYS KEYS-TEXT...
program_rows() { awk '!/^#/ && NF' "$top/programs.txt"; }
# The names, one a line.
program_names() { program_rows | awk '{ print $1 }'; }
# The folder that builds the program NAME; nothing for a name the list lacks.
program_folder() { program_rows | awk -v name="$1" '$1 == name { print $2 }'; }
