#!/usr/bin/env python3
"""Checks an instrument document against the program's patch grammar.

Usage: check_patch_document.py STORED_FILE OFFSET OUT_XML
The patch file that starts at OFFSET of STORED_FILE (0 for a plain file, the
entry's position inside a monolith) is inflated from behind its 170-byte
header into OUT_XML, which is then checked.

Every element must carry exactly its attributes, in their fixed order, and
its children in the order the program's reader accepts them (required
children present, optional ones only where allowed). Prints each fault and
exits with 1 when there is one.
"""
import re
import sys
import xml.etree.ElementTree as ET
import zlib

VALUES = r"(V )*"
EFFECT_KINDS = ("Compressor|Inverter|Dyx|Limiter|Gainer|SurroundPanner|LoFi|Shaper|Stereo|Filter|Distortion|"
                "Zeduzuvi|Rotator|Twang|Cabinet|Delay|Chorus|Flanger|Phaser|Reverb|SendLevels|IRC")
MODULATOR_KINDS = "LFO|Envelope|Arpegg|EnvFollow|Glide"

# tag: (attributes in order, children as a pattern over "Tag " words)
GRAMMAR = {
    "Z2_Bank": (["name", "version"], r"Parameters (Scripts )?Outputs (OutputsNextPlugin )?Slots "),
    "Slots": ([], r"(Z2_Container )*"),
    "Outputs": ([], r"(Parameters (Output )*)?"),
    "OutputsNextPlugin": ([], r"(Output )*"),
    "Output": (["index", "name", "version"], VALUES + r"|Parameters FXChain "),
    "Scripts": ([], r"(Script )*"),
    "Script": (["index", "version"], VALUES),
    "Z2_Container": (["index", "name", "type", "version"], r"Parameters (Automation )?Polyphony Programs "),
    "Programs": ([], r"(Z2_Program )*"),
    "Z2_Program": (["index", "name", "version"],
                   r"Parameters Scripts (Automation )?(MorphGroups MorphMaps )?Polyphony ProgramInsertFX "
                   r"ProgramSendFX Groups Zones "),
    "Automation": ([], r"(AutObj )*"),
    "AutObj": (["version"], VALUES),
    "Polyphony": ([], r"(VoiceGroup )*"),
    "VoiceGroup": (["index", "version"], VALUES),
    "ProgramInsertFX": ([], r"(Z2_Effect )*"),
    "ProgramSendFX": ([], r"(Z2_Effect )*"),
    "GroupInsertFX": ([], r"(Z2_Effect )*"),
    "FXChain": ([], r"(Z2_Effect )*"),
    "Z2_Effect": (["index", "version"], VALUES + r"(" + EFFECT_KINDS + r") "),
    "Groups": ([], r"(Z2_Group )*"),
    "Zones": ([], r"(Z2_Zone )*"),
    "Z2_Group": (["index", "name", "version"],
                 r"Parameters (Automation )?PlayPosOffset LoopOffset GroupStart PlaybackMode GroupInsertFX "
                 r"IntModulators ExtModulators "),
    "PlayPosOffset": (["version"], VALUES),
    "LoopOffset": (["version"], VALUES),
    "PlaybackMode": (["version"], VALUES),
    "GroupStart": ([], r"(StartCriteria )*"),
    "StartCriteria": (["index", "version"], VALUES),
    "IntModulators": ([], r"(Z2_IntMod )*"),
    "ExtModulators": ([], r"(Z2_ExtMod )*"),
    "Z2_IntMod": (["index", "version"], r"Targets " + VALUES + r"(" + MODULATOR_KINDS + r") "),
    "Z2_ExtMod": (["index", "version"], r"Targets " + VALUES + r"((ModTable|ModCurve) )?"),
    "Targets": ([], r"(Target )+"),
    "Target": (["index"], VALUES + r"((ModTable|ModCurve) )?"),
    "ModTable": (["version"], VALUES),
    "ModCurve": (["version"], VALUES),
    "Z2_Zone": (["index", "groupIdx", "version"], r"Parameters Loops Sample Slices (ZLEs )?"),
    "Loops": ([], r"(Loop )*"),
    "Loop": (["index", "version"], VALUES),
    "Sample": ([], r"(V )+"),
    "Slices": ([], r"(Slice )*"),
    "ZLEs": ([], r"(ZLE )*"),
    "Slice": (["index"], VALUES),
    "ZLE": (["index"], VALUES),
    "Parameters": ([], VALUES),
    "V": (["name", "value"], r""),
}
for kind in EFFECT_KINDS.split("|"):
    GRAMMAR.setdefault(kind, (["type", "version"] if kind == "Filter" else ["version"], VALUES))
for kind in MODULATOR_KINDS.split("|"):
    GRAMMAR[kind] = (["type", "version"], VALUES)


def check(element, path, faults):
    rule = GRAMMAR.get(element.tag)
    where = path + "/" + element.tag
    if rule is None:
        faults.append(f"{where}: unknown element")
        return
    attributes, pattern = rule
    if list(element.attrib) != attributes:
        faults.append(f"{where}: attributes {list(element.attrib)}, expected {attributes}")
    children = "".join(child.tag + " " for child in element)
    if not re.fullmatch(pattern, children):
        faults.append(f"{where}{element.attrib}: children '{children.strip()}' do not match '{pattern}'")
    for child in element:
        check(child, where, faults)


def main():
    stored, offset, document = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    with open(stored, "rb") as f:
        packed = f.read()[offset + 170:]
    with open(document, "wb") as f:
        f.write(zlib.decompressobj().decompress(packed))
    root = ET.parse(document).getroot()
    faults = []
    if root.tag not in ("Z2_Bank", "Z2_Container", "Z2_Program", "Z2_Preset"):
        faults.append(f"/{root.tag}: not a document element")
    check(root, "", faults)
    for fault in faults[:50]:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
