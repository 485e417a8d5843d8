#!/usr/bin/env bash
# The reader benchmarks beside their peers, on the same generated files, in one run:
# CSV against Python's csv module, XLSX against openpyxl (read-only) and a bare
# inflate of the sheet (`unzip -p`), XLS against xlrd, and the cleaned XLSX copy
# against the extraction of the same workbook. Prints each program's figures, then
# the ratios beside their goals. Pass a folder to keep the files there (they are
# written only when missing); otherwise a temporary folder is used and removed.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/install-deps.sh --bench
cmake --preset release -DTWK_BUILD_TESTS=ON >/dev/null
cmake --build --preset release -j "$(nproc)" --target benchmarks >/dev/null

bench=build/release/bench
# Debian's own interpreter: the peers are its packages (python3-openpyxl, python3-xlrd).
python=/usr/bin/python3

out="$(mktemp)"
if [ "$#" -gt 0 ]; then
  dir="$1"
  mkdir -p "$dir"
  # shellcheck disable=SC2064
  trap "rm -f '$out'" EXIT
else
  dir="$(mktemp -d)"
  # shellcheck disable=SC2064
  trap "rm -f '$out'; rm -rf '$dir'" EXIT
fi
if [ ! -f "$dir/list.csv" ] || [ ! -f "$dir/list.xlsx" ] || [ ! -f "$dir/list.xls" ]; then
  "$bench/twk_bench_make_files" "$dir"
fi

run() {
  echo "== $* =="
  # Every program reads its file from the page cache: the first reader of a
  # file the system has let go of would otherwise also pay for the disk.
  cat "$dir/list.csv" "$dir/list.xlsx" "$dir/list.xls" >/dev/null
  "$@" | tee -a "$out"
}

run "$bench/bench_csv_files" "$dir/list.csv"
run "$python" bench/peers/peers.py csv "$dir/list.csv"
run "$bench/bench_xlsx_read" "$dir/list.xlsx"
echo "== unzip -p (sheet part) =="
cat "$dir/list.xlsx" >/dev/null
start=$(date +%s.%N)
unzip -p "$dir/list.xlsx" xl/worksheets/sheet1.xml >/dev/null
end=$(date +%s.%N)
printf "%-22s %8.3f s\n" "unzip.sheet" "$(echo "$end - $start" | bc -l)" | tee -a "$out"
run "$python" bench/peers/peers.py xlsx "$dir/list.xlsx"
run "$bench/bench_xls_read" "$dir/list.xls"
run "$python" bench/peers/peers.py xls "$dir/list.xls"
run "$bench/bench_cleaned_copy" "$dir/list.xlsx"

# The seconds and the peak of a stage line ("<name>  <s> s  peak <MiB> MiB ...").
secs() { awk -v n="$1" '$1 == n { print $2; exit }' "$out"; }
peak() { awk -v n="$1" '$1 == n { print $5; exit }' "$out"; }
ratio() { printf "%.2f" "$(echo "$1 / $2" | bc -l)"; }

csv_mib="$(du -m --apparent-size "$dir/list.csv" | cut -f1)"
csv_ours="$(echo "$(secs csv.analysis) + $(secs csv.extraction)" | bc -l)"
csv_peer="$(echo "$(secs peer.csv.analysis) + $(secs peer.csv.extraction)" | bc -l)"
inflate="$(secs unzip.sheet)"
xls_ours="$(echo "$(secs xls.analysis) + $(secs xls.extraction)" | bc -l)"
xls_peer="$(echo "$(secs peer.xls.analysis) + $(secs peer.xls.extraction)" | bc -l)"
xlsx_peer="$(echo "$(secs peer.xlsx.analysis) + $(secs peer.xlsx.extraction)" | bc -l)"

echo
echo "== ratios (goal in brackets) =="
printf "CSV: Python csv / Tarnwick                   %6sx  [at least 10x]\n" "$(ratio "$csv_peer" "$csv_ours")"
printf "CSV: peak memory / file size                 %6s   [at most 2]  (%s MiB, file %s MiB)\n" \
  "$(ratio "$(peak csv.extraction)" "$csv_mib")" "$(peak csv.extraction)" "$csv_mib"
printf "XLSX: analysis / unzip -p of the sheet       %6sx  [at most 2x]\n" "$(ratio "$(secs xlsx.analysis)" "$inflate")"
printf "XLSX: extraction / unzip -p of the sheet     %6sx  [at most 2x]\n" "$(ratio "$(secs xlsx.extraction)" "$inflate")"
printf "XLSX: peak memory                            %6s   [at most 150 MiB]\n" \
  "$(printf '%s\n%s\n' "$(peak xlsx.analysis)" "$(peak xlsx.extraction)" | sort -g | tail -1)"
printf "XLSX: openpyxl / Tarnwick                    %6sx\n" \
  "$(ratio "$xlsx_peer" "$(echo "$(secs xlsx.analysis) + $(secs xlsx.extraction)" | bc -l)")"
printf "XLS: xlrd / Tarnwick                         %6sx  [at least 20x]\n" "$(ratio "$xls_peer" "$xls_ours")"
printf "cleaned XLSX copy / extraction               %6sx  [at most 2x]\n" \
  "$(ratio "$(secs copy.cleaned_xlsx)" "$(secs copy.extraction)")"
printf "cleaned XLSX copy: peak memory               %6s   [at most 200 MiB]\n" "$(peak copy.cleaned_xlsx)"
