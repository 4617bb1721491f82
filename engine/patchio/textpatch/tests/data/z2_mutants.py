#!/usr/bin/env python3
"""Mutants of Z2 documents and an independent check of each against the
element table of the Z2 patch language.

Usage: z2_mutants.py OUT_DIR STRIDE DOCUMENT...
For every element other than V of each document (every STRIDE-th one), three
mutants are written to OUT_DIR: the element dropped, doubled, and swapped
with its next sibling. Each mutant NAME.xml gets a line in OUT_DIR/verdicts
("NAME ok" or "NAME fault") from the checker below, which reads the table
with xml.etree: every element carries exactly its attributes in their order,
its children in their order (required ones present, optional ones only where
allowed), and an element without children only in the empty forms its table
entry allows ("<X/>", "<X></X>").
"""
import os
import re
import sys
import xml.etree.ElementTree as ET

V = r"(V )*"
EFFECTS = ("Compressor|Inverter|Dyx|Limiter|Gainer|SurroundPanner|LoFi|Shaper|Stereo|Filter|Distortion|"
           "Zeduzuvi|Rotator|Twang|Cabinet|Delay|Chorus|Flanger|Phaser|Reverb|SendLevels|IRC")
MODULATORS = "LFO|Envelope|Arpegg|EnvFollow|Glide"
BOTH = {"self", "pair"}
SELF = {"self"}
NONE = set()

# tag: (attributes in order, children pattern over "Tag " words, empty forms
# allowed when a "+" pattern has no children)
TABLE = {
    "Z2_Bank": (["name", "version"], r"Parameters (Scripts )?Outputs (OutputsNextPlugin )?Slots ", NONE),
    "Slots": ([], r"(Z2_Container )+", SELF),
    "Outputs": ([], r"Parameters (Output )*", BOTH),
    "OutputsNextPlugin": ([], r"(Output )+", BOTH),
    "Output": (["index", "name", "version"], V + r"|Parameters FXChain ", BOTH),
    "Scripts": ([], r"(Script )+", BOTH),
    "Script": (["index", "version"], V, BOTH),
    "Z2_Container": (["index", "name", "type", "version"], r"Parameters (Automation )?Polyphony Programs ", NONE),
    "Programs": ([], r"(Z2_Program )+", SELF),
    "Z2_Program": (["index", "name", "version"],
                   r"Parameters Scripts (Automation )?(MorphGroups MorphMaps )?Polyphony ProgramInsertFX "
                   r"ProgramSendFX Groups Zones ", NONE),
    "Automation": ([], r"(AutObj )+", BOTH),
    "AutObj": (["version"], V, BOTH),
    "MorphGroups": ([], r"(MorphGroup )+", BOTH),
    "MorphMaps": ([], r"(MorphMap )+", BOTH),
    "MorphGroup": (["version"], V, BOTH),
    "MorphMap": (["version"], V, BOTH),
    "Polyphony": ([], r"(VoiceGroup )+", SELF),
    "VoiceGroup": (["index", "version"], V, BOTH),
    "ProgramInsertFX": ([], r"(Z2_Effect )+", BOTH),
    "ProgramSendFX": ([], r"(Z2_Effect )+", BOTH),
    "GroupInsertFX": ([], r"(Z2_Effect )+", BOTH),
    "FXChain": ([], r"(Z2_Effect )+", BOTH),
    "Z2_Effect": (["index", "version"], V + r"(" + EFFECTS + r") ", NONE),
    "Groups": ([], r"(Z2_Group )+", BOTH),
    "Zones": ([], r"(Z2_Zone )+", BOTH),
    "Z2_Group": (["index", "name", "version"],
                 r"Parameters (Automation )?PlayPosOffset LoopOffset GroupStart PlaybackMode GroupInsertFX "
                 r"IntModulators ExtModulators ", NONE),
    "PlayPosOffset": (["version"], V, BOTH),
    "LoopOffset": (["version"], V, BOTH),
    "PlaybackMode": (["version"], V, BOTH),
    "GroupStart": ([], r"(StartCriteria )+", BOTH),
    "StartCriteria": (["index", "version"], V, BOTH),
    "IntModulators": ([], r"(Z2_IntMod )+", BOTH),
    "ExtModulators": ([], r"(Z2_ExtMod )+", BOTH),
    "Z2_IntMod": (["index", "version"], r"Targets " + V + r"(" + MODULATORS + r") ", NONE),
    "Z2_ExtMod": (["index", "version"], r"Targets " + V + r"((ModTable|ModCurve) )?", NONE),
    "Targets": ([], r"(Target )+", NONE),
    "Target": (["index"], V + r"((ModTable|ModCurve) )?", BOTH),
    "ModTable": (["version"], V, BOTH),
    "ModCurve": (["version"], V, BOTH),
    "Z2_Zone": (["index", "groupIdx", "version"], r"Parameters Loops Sample Slices (ZLEs )?", NONE),
    "Loops": ([], r"(Loop )+", BOTH),
    "Loop": (["index", "version"], V, BOTH),
    "Sample": ([], r"(V )+", NONE),
    "Slices": ([], r"(Slice )+", BOTH),
    "ZLEs": ([], r"(ZLE )+", BOTH),
    "Slice": (["index"], V, BOTH),
    "ZLE": (["index"], V, BOTH),
    "Parameters": ([], V, BOTH),
    "V": (["name", "value"], r"", BOTH),
    "Z2_Preset": (["version"], r"(PlaybackMode|Z2_IntMod|Z2_Effect|ModTable|ModCurve|FXChain|Script) ", NONE),
}
for kind in EFFECTS.split("|"):
    TABLE.setdefault(kind, (["type", "version"] if kind == "Filter" else ["version"], V, BOTH))
for kind in MODULATORS.split("|"):
    TABLE[kind] = (["type", "version"], V, BOTH)
ROOTS = ("Z2_Bank", "Z2_Container", "Z2_Program", "Z2_Preset", "Outputs")
SELF_MARK = "z2selfclosing"


def fits(element):
    rule = TABLE.get(element.tag)
    if rule is None:
        return False
    attributes, pattern, empties = rule
    form = "self" if element.get(SELF_MARK) else "pair"
    if [a for a in element.attrib if a != SELF_MARK] != attributes:
        return False
    children = "".join(child.tag + " " for child in element)
    if not re.fullmatch(pattern, children):
        return not children and form in empties
    return all(fits(child) for child in element)


def check(text):
    # The empty-element form is marked as an attribute, since the tree
    # keeps no trace of it.
    marked = re.sub(r"<([A-Za-z0-9_]+)((?:\s+[A-Za-z]+=\"[^\"]*\")*)\s*/>",
                    lambda m: "<%s%s %s=\"1\"></%s>" % (m.group(1), m.group(2), SELF_MARK, m.group(1)), text)
    try:
        root = ET.fromstring(marked)
    except ET.ParseError:
        return False
    return root.tag in ROOTS and fits(root)


TOKEN = re.compile(r"<(/?)([A-Za-z0-9_]+)[^<>]*?(/?)>")


def spans(text):
    """(tag, start, end, parent index) of every element, in document order."""
    out, stack = [], []
    for m in TOKEN.finditer(text):
        closing, tag, empty = m.group(1), m.group(2), m.group(3)
        if closing:
            index = stack.pop()
            out[index][2] = m.end()
            continue
        parent = stack[-1] if stack else -1
        out.append([tag, m.start(), m.end(), parent])
        if not empty:
            stack.append(len(out) - 1)
    return out


def mutants(text, stride):
    elements = spans(text)
    chosen = [i for i, e in enumerate(elements) if e[0] != "V"][::stride]
    for i in chosen:
        tag, s, e, parent = elements[i]
        yield "drop", i, text[:s] + text[e:]
        yield "double", i, text[:e] + "\n" + text[s:e] + text[e:]
        sibling = next((j for j in range(i + 1, len(elements)) if elements[j][3] == parent and elements[j][0] != "V"),
                       None)
        if sibling is not None:
            _, s2, e2, _ = elements[sibling]
            yield "swap", i, text[:s] + text[s2:e2] + text[e:s2] + text[s:e] + text[e2:]


def main():
    out_dir, stride, documents = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
    os.makedirs(out_dir, exist_ok=True)
    lines = []
    for document in documents:
        with open(document, encoding="utf-8") as f:
            text = f.read()
        base = os.path.splitext(os.path.basename(document))[0]
        lines.append("%s %s" % (base, "ok" if check(text) else "fault"))
        with open(os.path.join(out_dir, base + ".xml"), "w", encoding="utf-8") as f:
            f.write(text)
        for how, index, mutant in mutants(text, stride):
            name = "%s-%s-%d" % (base, how, index)
            with open(os.path.join(out_dir, name + ".xml"), "w", encoding="utf-8") as f:
                f.write(mutant)
            lines.append("%s %s" % (name, "ok" if check(mutant) else "fault"))
    with open(os.path.join(out_dir, "verdicts"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
