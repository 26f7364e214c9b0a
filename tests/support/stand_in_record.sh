# Reading the stand-in installer's record (tests/support/stand_in_installer.cpp)
# from scripts (sourced). Values are read as lines, which holds for the
# paths and command lines the checks use: none holds a line break.

# record_wait FILE [TENTHS]: waits, up to TENTHS tenths of a second (300
# unless given), until FILE holds a whole record; false when it does not.
record_wait() {
  local file=$1 tries=${2:-300}
  for _ in $(seq "$tries"); do
    grep -q '^end$' "$file" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# record_field FILE NAME: the value of the field NAME (started,
# command-line, current-directory or module) of the first record, as bytes.
record_field() {
  LC_ALL=C awk -v name="$2" 'NR % 2 == 1 && $1 == name { getline; print; exit }' "$1"
}
