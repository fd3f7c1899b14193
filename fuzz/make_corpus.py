#!/usr/bin/env python3
"""Writes the seed corpora of the harnesses into fuzz/corpus/<harness>/.

Run from anywhere: python3 fuzz/make_corpus.py. The seeds are committed; this
script only says how they were made (and remakes them after a change). Each
harness gets a few small inputs of every shape it reads, plus the large and
deep ones that once crashed or misled: long flat chains, deep parentheses,
long names and values, every operator.
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))


def chain(n, first, second, connective):
    parts = []
    for i in range(n):
        if i:
            if connective == "mixed":
                parts.append(" AND " if i % 2 else " OR ")
            else:
                parts.append(" %s " % connective)
        parts.append(second if i % 2 else first)
    return "".join(parts)


def criteria_seeds():
    seeds = {
        "empty": "",
        "equal": "Name = 'Smith'",
        "every_operator": "Age = 1 AND Age <> 2 AND Age != 3 AND Age < 4 AND Age <= 5 AND Age > 6 AND Age >= 7"
                          " OR Name CONTAINS 'mi' OR Name BEGINSWITH 'S' OR Name ENDSWITH 'h'",
        "not_and_groups": "NOT (Age = 30 OR Age = 7) AND NOT NOT Name = 'x'",
        "order": "Paid = 'true' ORDER BY Price DESC, Name ASC, QELIDFIELD",
        "order_only": "ORDER BY Rate DESC",
        "quotes": "Name = 'O''Brien' OR Code = 'e''f'",
        "numbers": "Price > -12.5 AND Rate < .5 AND Count >= 4294967295 AND Age = -2147483648",
        "huge_number": "Price = 9999999999999999999999999999999999999999999999999999999999999999999999999.5",
        "unindexed": "Note = 'x'",
        "unknown": "Town = 'x'",
        "long_text": "Story = 'a' OR Story <> ''",
        "malformed": "Name = 'x' AND (Age = 1",
        "chain_10_or": chain(10, "Age = 30", "Age = 7", "OR"),
        "chain_100_and": chain(100, "Age > 0", "Age < 40", "AND"),
        "chain_1000_or": chain(1000, "Age = 30", "Age = 7", "OR"),
        "chain_1000_mixed": chain(1000, "Age = 30", "Name = 'Smith'", "mixed"),
        "chain_1001_or": chain(1001, "Age = 30", "Age = 7", "OR"),
        "nested_16": "(" * 16 + "Age = 7" + ")" * 16,
        "nested_16_not": "NOT (" * 16 + chain(200, "Age = 7", "Age = 30", "OR") + ")" * 16,
        "nested_17": "(" * 17 + "Age = 7" + ")" * 17,
        "nested_200": "(" * 200 + "Age = 7" + ")" * 200,
        "long_value": "Name = '" + "x" * 65000 + "'",
        "long_name": "N" * 200 + " = 1",
        "order_33": "ORDER BY " + ", ".join(["Age"] * 33),
    }
    return {k: v.encode("latin-1") for k, v in seeds.items()}


def write(harness, seeds):
    folder = os.path.join(HERE, "corpus", harness)
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


def main():
    criteria = criteria_seeds()
    write("host_criteria_fuzz", criteria)
    write("host_criteria_backend_fuzz", criteria)
    write("host_csv_fuzz", {
        "header": b"Name,Age\r\nSmith,30\r\n",
        "quoted": b'"a,b","c""d"\r\n"multi\r\nline",x\r\n',
        "empty_fields": b",,\r\n,\r\n",
        "latin1": b"J\xe9r\xf4me,\xff\r\n",
        "no_final_newline": b"a,b\r\nc,d",
        "wide": (",".join(["v"] * 2000) + "\r\n").encode(),
        "semicolon_header_with_spaces":
            b'Name;Contact Phone Number\r\n"Ib\xc3\xa1\xc3\xb1ez; W";+34 5\r\n"a;b;c";d\r\n',
        "tabs": b'a\tb\r\n"x;y"\t2\r\n',
        "png_header": b"\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR\x00\x00\x00\x10",
    })
    write("host_form_decoding_fuzz", {
        "urlencoded": b"\x00a=1&b=%41%42&c=+x+&d",
        "bad_percent": b"\x00a=%zz&b=%4",
        "multipart": b"\x01XYZ\n--XYZ\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\nvalue\r\n--XYZ--\r\n",
        "content_type": b"\x02application/x-www-form-urlencoded; charset=ISO-8859-1\nq=%E9",
        "long": b"\x00" + b"&".join(b"k%d=%s" % (i, b"v" * 50) for i in range(500)),
    })
    write("host_page_scanner_fuzz", {
        "tag": b"\x00<p>before <qelX a=\"1\" b='2' c=3> after</p>",
        "container": b"\x01<qelX>body &qelDBField(Name); </qelX>",
        "unclosed": b"\x01<qelX>body",
        "comment": b"\x00<!-- <qelX> --><qelX x=\">\">",
        "set_var": b"\x00<qelSetVar name=\"s\" value=\"1\" pathArgumentName=\"s\">&qelVar(s);",
        "nested_markup": b"\x00" + b"<b>" * 300 + b"<qelX>" + b"</b>" * 300,
    })
    write("module_decimal_fuzz", {
        "plain": b"\x4b\x19\x02" + b"12.345",
        "negative": b"\x0a\x02\x00" + b"-0.005",
        "exponent_like": b"\x14\x05\x03" + b"1e10",
        "max_digits": b"\x4b\x19\x19" + b"9" * 50 + b"." + b"9" * 25,
        "blanks": b"\x0a\x02\x01" + b"  +1,234.5  ",
        "invalid_size": b"\x67\x67\xff" + b"1",
    })
    write("module_find_fuzz", {
        "simple": b"\x00\x00\x00\xff\xff\x03" + b"abc" + b"xxabcxxABC",
        "ignore_case": b"\x01\x00\x00\xff\xff\x02" + b"Ab" + b"aBab",
        "backward": b"\x02\x05\x00\xff\xff\x01" + b"a" + b"banana",
        "empty_pattern": b"\x03\x00\x00\x02\x00\x00" + b"text",
    })
    write("module_numeric_text_fuzz", {
        "decimal": b"\x0a" + b"12345",
        "commas": b"\x0a" + b" 1,234,567 ",
        "negative": b"\x0a" + b"-42",
        "overflow": b"\x0a" + b"99999999999999999999",
        "hex": b"\x10" + b"ffFF",
        "radix36": b"\x24" + b"zz",
        "double": b"\x0a" + b"-1.5e-300",
        "junk": b"\x0a" + b"12abc",
    })
    write("module_search_body_fuzz", {
        "placeholders": b"<li>&qelDBField(Name); (&qelDBField(Age);)</li>",
        "in_attribute": b"<a href=\"x?id=&qelDBField(ID);\">&qelDBField(Name);</a>",
        "missing_semicolon": b"&qelDBField(Name)<br>;",
        "markup_gt_in_quotes": b"<a title=\">\">x</a> a < b",
        "qel_pieces": b"<qel>x</qel>&qelDBField();",
        "long": b"&qelDBField(Name);" * 200,
    })
    write("module_splitter_fuzz", {
        "comma": b"\x00\x01," + b"a,b,,c,",
        "ignore_case": b"\x01\x03and" + b"x AND y and z",
        "overlap": b"\x00\x02aa" + b"aaaaa",
        "empty_delimiter": b"\x00\x00" + b"text",
    })


if __name__ == "__main__":
    main()
