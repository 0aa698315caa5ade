# Bytes each source file brings into the .COM, from the map of the plain link (each file
# compiled on its own, after --gc-sections), then what the link-time optimisation across files
# and the packing of the data take off that.
# Usage: awk -v com_bytes=N -v image_bytes=N -v limit=N -f size_report.awk plain.map
# (image_bytes: the optimised program before its data is packed).
function kind(section) {
    if (section ~ /^\.text/) return "code"
    if (section ~ /^\.rodata/) return "rodata"
    if (section ~ /^\.data/) return "data"
    if (section ~ /^\.bss/ || section ~ /^COMMON/) return "bss"
    return ""
}
function account(section, size, object,    k) {
    k = kind(section)
    if (k == "" || size == 0) return
    sub(/^.*\/dos-obj\/[^\/]+\//, "", object)
    sub(/\.o$/, "", object)
    bytes[object, k] += size
    objects[object] = 1
}
/^Linker script and memory map/ { in_map = 1; next }
!in_map { next }
# An input section on one line, or its name alone with address, size and object on the next.
$1 ~ /^\./ && NF == 4 && $2 ~ /^0x/ && $3 ~ /^0x/ { account($1, strtonum_hex($3), $4); next }
$1 ~ /^\./ && NF == 1 { pending = $1; next }
pending != "" && NF == 3 && $1 ~ /^0x/ && $2 ~ /^0x/ { account(pending, strtonum_hex($2), $3) }
{ pending = "" }
function strtonum_hex(text,    i, c, v) {
    v = 0
    text = tolower(substr(text, 3))
    for (i = 1; i <= length(text); i++) {
        c = index("0123456789abcdef", substr(text, i, 1)) - 1
        v = v * 16 + c
    }
    return v
}
END {
    printf "%-32s %6s %6s %6s %6s %6s\n", "source", "code", "rodata", "data", "file", "bss"
    n = 0
    for (o in objects) names[++n] = o
    for (i = 2; i <= n; i++) {
        x = names[i]
        for (j = i - 1; j >= 1 && names[j] > x; j--) names[j + 1] = names[j]
        names[j + 1] = x
    }
    for (i = 1; i <= n; i++) {
        o = names[i]
        file = bytes[o, "code"] + bytes[o, "rodata"] + bytes[o, "data"]
        printf "%-32s %6d %6d %6d %6d %6d\n", o, bytes[o, "code"], bytes[o, "rodata"],
               bytes[o, "data"], file, bytes[o, "bss"]
        tc += bytes[o, "code"]; tr += bytes[o, "rodata"]; td += bytes[o, "data"]; tb += bytes[o, "bss"]
    }
    plain = tc + tr + td
    printf "%-32s %6d %6d %6d %6d %6d\n", "each file on its own", tc, tr, td, plain, tb
    printf "%-32s %27d\n", "link-time optimisation", image_bytes - plain
    printf "%-32s %27d\n", "packed data", com_bytes - image_bytes
    printf "%-32s %27d bytes (limit %d)\n", "the .COM", com_bytes, limit
}
