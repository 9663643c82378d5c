# The layer rule's check, read by tools/layers/check_layers.sh, which gives
# it the list of the tree's source files, one a line. It reads each file's
# includes, finds each header as the compiler would, prints every include
# that breaks the rule and every include cycle, and exits 1 when there is one.
#
# The layer of a file is the first whose pattern matches its path; a layer
# may include its own folder and the folders below it.
function layer_of(path) {
  if (path ~ /^(tools|tests|bench|fuzz)\//) return "above"
  if (path ~ /^dorvane\/text\.h$/) return "text.h"
  if (path ~ /^dorvane\/run\.h$/) return "run.h"
  if (path ~ /^dorvane\/(run|text)\.cpp$/) return "run"
  if (path ~ /^dorvane\/(term|ra)\//) return "term/ra"
  if (path ~ /^dorvane\/screens\//) return "screens"
  if (path ~ /^dorvane\//) return "door"
  if (path ~ /^bbsad\//) return "bbsad"
  if (path ~ /^pc\//) return "pc"
  return ""
}

# Why a file may not include a header, or "" when it may.
function broken_rule(file, header, file_layer,   folder) {
  if (stem(file) == stem(header)) return ""  # a file and its own header
  if (file_layer == "above") return ""
  if (header ~ /^(tools|tests|bench|fuzz)\//)
    return "nothing of pc/, bbsad/ or dorvane/ includes tools/, tests/, bench/ or fuzz/"
  if (header ~ /^dorvane\/(door\.h|term\/line\.h)$/ && file !~ /^dorvane\/(door|main)\.cpp$/)
    return "only dorvane/door.cpp and dorvane/main.cpp include dorvane/door.h and dorvane/term/line.h"
  if (header == "pc/sound_device.h" && file_layer != "bbsad")
    return "only bbsad/ includes pc/sound_device.h (the sound library only the intro links)"
  if (file_layer == "pc")
    return header ~ /^pc\// ? "" : "pc/ includes only pc/"
  if (file_layer == "bbsad")
    return header ~ /^(pc|bbsad)\// ? "" : "bbsad/ includes only pc/ and bbsad/"
  if (file_layer == "text.h")
    return "dorvane/text.h includes only the standard library"
  if (file_layer == "run.h")
    return header == "dorvane/text.h" ? "" : "dorvane/run.h includes only dorvane/text.h and the standard library"
  if (file_layer == "run")
    return header ~ /^(pc\/|dorvane\/(run|text)\.h$)/ ? "" : \
      "dorvane/run.cpp includes only pc/, dorvane/run.h and dorvane/text.h"
  if (file_layer == "term/ra") {
    folder = file; sub(/\/[^\/]*$/, "/", folder)
    if (header ~ /^(pc\/|dorvane\/(run|text)\.h$)/ || index(header, folder) == 1) return ""
    return "dorvane/term/ and dorvane/ra/ include only pc/, dorvane/run.h, dorvane/text.h and their own folder"
  }
  if (file_layer == "screens")
    return header ~ /^(pc\/|dorvane\/(run|text)\.h$|dorvane\/(term|ra|screens)\/)/ ? "" : \
      "dorvane/screens/ includes only pc/, dorvane/run.h, dorvane/text.h, dorvane/term/, dorvane/ra/ and its own folder"
  if (file_layer == "door")
    return header ~ /^(pc|dorvane)\// ? "" : "dorvane/ includes only pc/ and dorvane/"
  return "the file lies in no layer (layer_of in tools/layers/layers.awk gives each folder its own)"
}

function stem(path) { sub(/\.[^.\/]*$/, "", path); return path }

# a/b/../c/./d as a/c/d; "" when it leaves the tree.
function normal(path,   parts, n, i, out, depth, kept) {
  n = split(path, parts, "/")
  depth = 0
  for (i = 1; i <= n; ++i) {
    if (parts[i] == "" || parts[i] == ".") continue
    if (parts[i] == "..") { if (depth == 0) return ""; --depth; continue }
    kept[++depth] = parts[i]
  }
  out = ""
  for (i = 1; i <= depth; ++i) out = out (i > 1 ? "/" : "") kept[i]
  return out
}

# The file an include names, as the compiler finds it; "" when it is not in the tree.
function resolve(file, name, quoted,   folder, candidate) {
  if (quoted) {
    folder = file; sub(/[^\/]*$/, "", folder)
    candidate = normal(folder name)
    if (candidate in is_source) return candidate
  }
  candidate = normal(name)
  if (candidate in is_source) return candidate
  if (file ~ /^(tests|fuzz|tools\/recorder)\//) {
    candidate = normal("tests/" name)
    if (candidate in is_source) return candidate
  }
  return ""
}

# A source file stands for its header in the graph of includes.
function node(path,   header) {
  if (path ~ /\.(cpp|cc)$/) { header = stem(path) ".h"; if (header in is_source) return header }
  return path
}

# Reads one file's includes: checks each against the rule and notes it in
# the graph of includes.
function read_includes(file,   file_layer, text, line_number, quoted, close_at, name, header, rule, from, to) {
  file_layer = layer_of(file)
  line_number = 0
  while ((getline text < file) > 0) {
    ++line_number
    if (text !~ /^[ \t]*#[ \t]*include[ \t]*[<"]/) continue
    sub(/^[ \t]*#[ \t]*include[ \t]*/, "", text)
    quoted = substr(text, 1, 1) == "\""
    close_at = index(substr(text, 2), quoted ? "\"" : ">")
    if (close_at == 0) continue
    name = substr(text, 2, close_at - 1)
    header = resolve(file, name, quoted)
    if (header == "") {
      # Not in the tree: a system header. The two lowest take only the
      # standard library, whose headers have no extension.
      if ((file_layer == "text.h" || file_layer == "run.h") && name ~ /\./)
        report(file ":" line_number ": includes <" name ">: " file " includes only the standard library")
      continue
    }
    rule = broken_rule(file, header, file_layer)
    if (rule != "") report(file ":" line_number ": includes " header ": " rule)
    from = node(file); to = node(header)
    if (from != to && !((from, to) in edge)) {
      edge[from, to] = file ":" line_number ": includes " header
      out[from, ++degree[from]] = to
      nodes[from] = 1; nodes[to] = 1
    }
  }
  close(file)
}

function report(line) { print line; faults = 1 }

# Depth first; a node met again while it is on the path closes a cycle.
function visit(n,   i, m, k, step) {
  state[n] = 1
  path[++depth] = n
  for (i = 1; i <= degree[n]; ++i) {
    m = out[n, i]
    if (state[m] == 1) {
      faults = 1
      # One break of the rule closes many ways round: the first few say it.
      if (++cycles > kShownCycles) continue
      print "include cycle:"
      for (k = depth; k >= 1 && path[k] != m; --k) {}
      for (; k <= depth; ++k) {
        step = (k < depth) ? path[k + 1] : m
        print "  " edge[path[k], step]
      }
    } else if (state[m] == 0) {
      visit(m)
    }
  }
  --depth
  state[n] = 2
}

{ files[++file_count] = $0; is_source[$0] = 1 }

END {
  kShownCycles = 5
  for (i = 1; i <= file_count; ++i) read_includes(files[i])
  for (n in nodes) state[n] = 0
  depth = 0
  for (n in nodes) if (state[n] == 0) visit(n)
  if (cycles > kShownCycles) print "(" cycles - kShownCycles " more include cycles)"
  exit faults
}
