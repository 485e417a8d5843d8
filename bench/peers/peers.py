#!/usr/bin/python3
"""The peers of the reader benchmarks: the same job done with Python's csv module
(CSV), openpyxl in read-only mode (XLSX) and xlrd (XLS), on the files of
twk_bench_make_files. Each stage prints one line like the C++ benchmarks do:
"<name>  <seconds> s  peak <MiB> MiB", the peak being the process's highest
resident size so far.

  peers.py csv FILE | xlsx FILE | xls FILE

The job, as Tarnwick does it: the first read keeps the first 21 rows and counts
them all; the extraction takes the first column after the header row, trimmed,
and keeps one address per lower-case key, counting blanks and repeats.
"""
import csv
import resource
import sys
import time

HEAD_ROWS = 21


def peak_mib():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0


def stage(name, fn):
    t0 = time.perf_counter()
    result = fn()
    seconds = time.perf_counter() - t0
    print("%-22s %8.3f s  peak %7.1f MiB" % (name, seconds, peak_mib()), flush=True)
    return result


def analyse(rows):
    head = []
    count = 0
    for row in rows:
        if len(head) < HEAD_ROWS:
            head.append(row)
        count += 1
    return head, count


def extract(cells):
    seen = set()
    emails = []
    empty = 0
    duplicates = 0
    first = True
    for cell in cells:
        if first:  # the header row
            first = False
            continue
        text = cell.strip() if cell is not None else ""
        if not text:
            empty += 1
            continue
        key = text.lower()
        if key in seen:
            duplicates += 1
            continue
        seen.add(key)
        emails.append(text)
    return emails, duplicates, empty


def text_of(value):
    if value is None or isinstance(value, bool):
        return ""
    if isinstance(value, float) and value.is_integer():
        return str(int(value))
    return str(value)


def csv_job(path):
    def analysis():
        with open(path, newline="", encoding="utf-8-sig") as f:
            sample = f.read(8192)
            f.seek(0)
            dialect = csv.Sniffer().sniff(sample, delimiters=",;\t|")
            return dialect.delimiter, analyse(csv.reader(f, delimiter=dialect.delimiter))

    delimiter, (_, rows) = stage("peer.csv.analysis", analysis)

    def extraction():
        with open(path, newline="", encoding="utf-8-sig") as f:
            return extract(row[0] if row else None for row in csv.reader(f, delimiter=delimiter))

    emails, duplicates, _ = stage("peer.csv.extraction", extraction)
    print("(%d rows, %d addresses, %d repeats)" % (rows, len(emails), duplicates))


def xlsx_job(path):
    import openpyxl

    def rows():
        book = openpyxl.load_workbook(path, read_only=True, data_only=True)
        try:
            for row in book.worksheets[0].iter_rows(values_only=True):
                yield row
        finally:
            book.close()

    _, count = stage("peer.xlsx.analysis", lambda: analyse(rows()))
    emails, duplicates, _ = stage(
        "peer.xlsx.extraction", lambda: extract(text_of(row[0]) if row else None for row in rows()))
    print("(%d rows, %d addresses, %d repeats)" % (count, len(emails), duplicates))


def xls_job(path):
    import xlrd

    def analysis():
        sheet = xlrd.open_workbook(path).sheet_by_index(0)
        return [sheet.row_values(r) for r in range(min(HEAD_ROWS, sheet.nrows))], sheet.nrows

    _, count = stage("peer.xls.analysis", analysis)

    def extraction():
        sheet = xlrd.open_workbook(path).sheet_by_index(0)
        return extract(text_of(v) for v in sheet.col_values(0))

    emails, duplicates, _ = stage("peer.xls.extraction", extraction)
    print("(%d rows, %d addresses, %d repeats)" % (count, len(emails), duplicates))


if __name__ == "__main__":
    jobs = {"csv": csv_job, "xlsx": xlsx_job, "xls": xls_job}
    if len(sys.argv) != 3 or sys.argv[1] not in jobs:
        sys.exit(__doc__)
    jobs[sys.argv[1]](sys.argv[2])
