#!/usr/bin/env python3
"""The built LV2 bundle as the LV2 tools see it.

DescriptionTests: the bundle's Turtle validated against the LV2 schemas (sord_validate) and read back
through lilv (lv2info): identity, class, version, description, ports.
Lv2applyTests: a file rendered by Debian's lv2apply (an LV2 host that shares no code with ours) is
bit for bit the VST2 build's render through glimmerbox-render.

Configuration comes from the environment: GLIMMERBOX_LV2_BUNDLE, GLIMMERBOX_LV2_URI, and for the
render comparison GLIMMERBOX_RENDER and GLIMMERBOX_VST2. Every tool runs with HOME at an empty
folder and LV2_PATH at the bundle's parent, so that no copy in ~/.lv2 or /usr/lib/lv2 stands in.
"""

import os
import random
import re
import struct
import subprocess
import tempfile
import unittest
from pathlib import Path

SCHEMA_ROOT = Path("/usr/lib/lv2")
TOOL_TIMEOUT = 120

LV2 = "http://lv2plug.in/ns/lv2core#"
ATOM = "http://lv2plug.in/ns/ext/atom#"
PATCH = "http://lv2plug.in/ns/ext/patch#"
PPROPS = "http://lv2plug.in/ns/ext/port-props#"
PSET = "http://lv2plug.in/ns/ext/presets#"
RDFS_COMMENT = "http://www.w3.org/2000/01/rdf-schema#comment"
DOAP = "http://usefulinc.com/ns/doap#"
FOAF = "http://xmlns.com/foaf/0.1/"
RDF_TYPE = "http://www.w3.org/1999/02/22-rdf-syntax-ns#type"
RDFS_LABEL = "http://www.w3.org/2000/01/rdf-schema#label"
RDFS_SEE_ALSO = "http://www.w3.org/2000/01/rdf-schema#seeAlso"
MIDI_EVENT = "http://lv2plug.in/ns/ext/midi#MidiEvent"

def env(name):
    value = os.environ.get(name)
    if not value:
        raise RuntimeError(name + " is not set")
    return value


def run(args, home, bundle, check=True):
    environment = dict(os.environ, HOME=str(home), LV2_PATH=str(Path(bundle).parent))
    result = subprocess.run(args, env=environment, capture_output=True, text=True, timeout=TOOL_TIMEOUT)
    if check and result.returncode != 0:
        raise AssertionError("%s failed (%d):\n%s%s" % (args[0], result.returncode, result.stdout, result.stderr))
    return result


# --- N-Triples, as sordi writes them ---------------------------------------------------------
TERM = r'(<[^>]*>|_:\S+|"(?:[^"\\]|\\.)*"(?:\^\^<[^>]*>|@[A-Za-z-]+)?)'
TRIPLE = re.compile(r"^%s %s %s \.$" % (TERM, TERM, TERM))


def term_value(term):
    if term.startswith("<"):
        return term[1:-1]
    if term.startswith('"'):
        return term[1 : term.rindex('"')]
    return term


def triples_of(path, base=None):
    args = ["sordi", "-o", "ntriples", str(path)] + ([base] if base else [])
    output = subprocess.run(args, capture_output=True, text=True, check=True, timeout=TOOL_TIMEOUT).stdout
    found = []
    for line in output.splitlines():
        match = TRIPLE.match(line)
        if match:
            found.append(tuple(term_value(t) for t in match.groups()))
    return found


class Graph:
    def __init__(self, triples):
        self.triples = triples

    def objects(self, subject, predicate):
        return sorted(o for s, p, o in self.triples if s == subject and p == predicate)

    def one(self, subject, predicate):
        values = self.objects(subject, predicate)
        if len(values) != 1:
            raise AssertionError("expected one <%s> of %s, found %s" % (predicate, subject, values))
        return values[0]


# --- Schemas ---------------------------------------------------------------------------------
def schema_index():
    """Vocabulary IRI (an ontology or an LV2 extension) -> the Turtle files the installed schemas' manifests name."""
    index = {}
    for manifest in SCHEMA_ROOT.glob("*.lv2/manifest.ttl"):
        for s, p, o in triples_of(manifest):
            if p == RDFS_SEE_ALSO and o.startswith("file:") and o.endswith(".ttl"):
                index.setdefault(s.rstrip("#/"), set()).add(Path(o[len("file://") :]))
    return index


def namespaces_used(files):
    used = set()
    for path in files:
        for triple in triples_of(path):
            for value in triple:
                if "://" in value:
                    used.add(value.rstrip("#/"))
                    used.add(re.sub(r"[#/][^#/]*$", "", value))
    return used


def schema_label_of(lv2_class):
    """The rdfs:label the installed LV2 core schema gives one of its plug-in classes."""
    text = (SCHEMA_ROOT / "core.lv2" / "lv2core.ttl").read_text(encoding="utf-8")
    block = re.search(r"^lv2:" + re.escape(lv2_class) + r"\s*$(.*?)\.\s*$", text, re.M | re.S)
    assert block, "lv2:" + lv2_class + " is not in the installed LV2 core schema"
    label = re.search(r'rdfs:label\s+"([^"]+)"', block.group(1))
    assert label, "lv2:" + lv2_class + " has no label in the installed LV2 core schema"
    return label.group(1)


def schemas_for(files):
    """The schema files for every vocabulary the files use, and for those the schemas use in turn."""
    index = schema_index()
    chosen, pending = set(), list(files)
    while pending:
        found = {f for namespace in namespaces_used(pending) for f in index.get(namespace, ())}
        pending = sorted(found - chosen)
        chosen |= found
    return sorted(chosen)


class DescriptionTests(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.bundle = Path(env("GLIMMERBOX_LV2_BUNDLE"))
        cls.uri = env("GLIMMERBOX_LV2_URI")
        cls.home = tempfile.TemporaryDirectory(prefix="lv2-home-")
        cls.ttl = sorted(cls.bundle.glob("*.ttl"))
        assert cls.ttl, "no Turtle files in " + str(cls.bundle)

        # What a host sees: the bundle beside the LV2 schemas' own (which name the plug-in classes),
        # and nothing else that could stand in for it.
        cls.path = Path(cls.home.name) / "lv2"
        cls.path.mkdir()
        (cls.path / cls.bundle.name).symlink_to(cls.bundle)
        (cls.path / "core.lv2").symlink_to(SCHEMA_ROOT / "core.lv2")
        seen = cls.path / cls.bundle.name
        info = run(["lv2info", cls.uri], cls.home.name, seen)
        cls.info = info.stdout
        dump = Path(cls.home.name) / "plugin.ttl"
        run(["lv2info", "-p", str(dump), cls.uri], cls.home.name, seen)
        # What lilv knows of the plug-in (the host's view), and the bundle's own parameter subjects.
        cls.host_view = Graph(triples_of(dump, "file://" + str(dump)))
        cls.bundle_graph = Graph([t for f in cls.ttl for t in triples_of(f)])

    @classmethod
    def tearDownClass(cls):
        cls.home.cleanup()

    def test_turtle_is_valid_against_the_lv2_schemas(self):
        schemas = schemas_for(self.ttl)
        names = {p.name for p in schemas}
        # The vocabularies the bundle uses must have been found.
        for expected in ("lv2core.ttl", "doap.ttl", "foaf.ttl", "ui.ttl", "rdfs.ttl", "port-groups.ttl", "port-props.ttl"):
            self.assertIn(expected, names)

        result = subprocess.run(["sord_validate", "-l"] + [str(p) for p in schemas + self.ttl],
                                capture_output=True, text=True, timeout=TOOL_TIMEOUT)
        report = result.stdout + result.stderr
        self.assertRegex(report, r"Found \d+ errors? among \d+ files", report)

        errors = [line for line in report.splitlines() if line.startswith("error:")]
        self.assertEqual(errors, [], "sord_validate:\n" + report)
        self.assertRegex(report, r"Found 0 errors among \d+ files", report)

    def test_lv2info_shows_name_class_maker_and_nothing_of_the_bundle_as_maker_address(self):
        fields = dict(re.findall(r"^\t(Name|Class|Author|Author Email|Author Homepage):\s+(.*)$", self.info, re.M))
        self.assertEqual(fields.get("Name"), "Glimmerbox")
        # An effect class hosts file it under, shown with the installed schema's label of
        # lv2:EQPlugin ("Equaliser Plugin" in Debian 12's lv2, "EQ Plugin" in Debian 13's).
        self.assertEqual(fields.get("Class"), schema_label_of("EQPlugin"))
        self.assertIn(LV2 + "EQPlugin", self.host_view.objects(self.uri, RDF_TYPE))
        self.assertEqual(fields.get("Author"), "OSTRA-AUDIO")
        # An empty address resolves to the describing file itself: never show that as the maker's.
        for field in ("Author Email", "Author Homepage"):
            self.assertNotIn(str(self.bundle), fields.get(field, ""), field)

    def test_version_and_maker_as_hosts_read_them(self):
        plugin = self.uri
        self.assertEqual(self.host_view.one(plugin, DOAP + "name"), "Glimmerbox")
        # LV2 has no major version: 1.0.5 is written as minor 0, micro 5, and the release as text.
        self.assertEqual(self.host_view.one(plugin, LV2 + "minorVersion"), "0")
        self.assertEqual(self.host_view.one(plugin, LV2 + "microVersion"), "5")
        release = self.host_view.one(plugin, DOAP + "release")
        self.assertEqual(self.host_view.one(release, DOAP + "revision"), "1.0.5")
        maintainer = self.host_view.one(plugin, DOAP + "maintainer")
        self.assertEqual(self.host_view.one(maintainer, FOAF + "name"), "OSTRA-AUDIO")
        # A one-line description for the hosts' plug-in browsers.
        comment = self.host_view.one(plugin, RDFS_COMMENT)
        self.assertNotIn("\n", comment)
        self.assertGreater(len(comment), 20)

    def test_no_unnamed_preset(self):
        presets = [s for s, p, o in self.bundle_graph.triples if p == RDF_TYPE and o == PSET + "Preset"]
        for preset in presets:
            self.assertTrue(self.bundle_graph.objects(preset, RDFS_LABEL) != [""], preset)
        self.assertEqual(presets, [], "the plug-in's one program holds no settings of its own to offer")

    def test_settings_are_control_ports_and_nothing_else(self):
        ports = {}
        for port in self.host_view.objects(self.uri, LV2 + "port"):
            symbol = self.host_view.one(port, LV2 + "symbol")
            types = {t.rsplit("#", 1)[-1] for t in self.host_view.objects(port, RDF_TYPE)}
            ports[symbol] = (types, port)

        audio = {
            "audio_in_1": {"AudioPort", "InputPort"},
            "audio_in_2": {"AudioPort", "InputPort"},
            "audio_out_1": {"AudioPort", "OutputPort"},
            "audio_out_2": {"AudioPort", "OutputPort"},
        }
        controls = {symbol: {"ControlPort", "InputPort"} for symbol in ("dbEnable", "dbPhase1", "dbPhase2", "dbPhase3")}
        self.assertEqual({s: t for s, (t, _) in ports.items()}, dict(audio, **controls))
        # The control ports come in the plug-in's parameter order, after the audio.
        indices = {s: int(self.host_view.one(p, LV2 + "index")) for s, (_, p) in ports.items()}
        self.assertEqual([indices[s] for s in ("dbEnable", "dbPhase1", "dbPhase2", "dbPhase3")], [4, 5, 6, 7])

        # symbol, name, default, minimum, maximum, toggled, steps (0.001 for the gains)
        table = [
            ("dbEnable", "Enable", 1, 0, 1, True, None),
            ("dbPhase1", "dbPhase1", 0, 0, 1, False, 1001),
            ("dbPhase2", "dbPhase2", 0, 0, 1, False, 1001),
            ("dbPhase3", "dbPhase3", 0, 0, 1, False, 1001),
        ]
        g = self.host_view
        for symbol, name, default, minimum, maximum, toggled, steps in table:
            with self.subTest(port=symbol):
                port = ports[symbol][1]
                self.assertEqual(g.one(port, LV2 + "name"), name)
                self.assertEqual(float(g.one(port, LV2 + "default")), default)
                self.assertEqual(float(g.one(port, LV2 + "minimum")), minimum)
                self.assertEqual(float(g.one(port, LV2 + "maximum")), maximum)
                self.assertEqual(LV2 + "toggled" in g.objects(port, LV2 + "portProperty"), toggled)
                self.assertEqual([int(v) for v in g.objects(port, PPROPS + "rangeSteps")], [steps] if steps else [])

        # No LV2 parameter duplicates them, and nothing reports a latency.
        self.assertEqual(self.host_view.objects(self.uri, PATCH + "writable"), [])
        self.assertEqual(self.host_view.objects(self.uri, PATCH + "readable"), [])
        self.assertEqual([s for s, p, o in self.bundle_graph.triples if o == LV2 + "Parameter"], [])
        self.assertRegex(self.info, r"Has latency:\s+no\n")
        for symbol in ("dbEnable", "dbPhase1", "dbPhase2", "dbPhase3"):
            self.assertRegex(self.info, r'Symbol:\s+%s\n' % symbol)


# --- Rendering ---------------------------------------------------------------------------------
def write_float_wav(path, frames, rate=48000):
    """Stereo 32-bit float WAV: noise with a few full-scale impulses, deterministic."""
    rng = random.Random(20240605)
    samples = []
    for i in range(frames):
        for channel in range(2):
            samples.append(1.0 if i % 4099 == channel else rng.uniform(-0.7, 0.7))
    data = struct.pack("<%df" % len(samples), *samples)
    fmt = struct.pack("<HHIIHH", 3, 2, rate, rate * 8, 8, 32)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data
    Path(path).write_bytes(b"RIFF" + struct.pack("<I", len(body)) + body)


def wav_chunks(path):
    """The format (tag, channels, rate, bits) and the sample bytes of a WAV file."""
    raw = Path(path).read_bytes()
    if raw[:4] != b"RIFF" or raw[8:12] != b"WAVE":
        raise AssertionError(str(path) + " is not a WAV file")
    chunks, offset = {}, 12
    while offset + 8 <= len(raw):
        name, size = raw[offset : offset + 4], struct.unpack("<I", raw[offset + 4 : offset + 8])[0]
        chunks.setdefault(name, raw[offset + 8 : offset + 8 + size])
        offset += 8 + size + (size & 1)
    tag, channels, rate, _, _, bits = struct.unpack("<HHIIHH", chunks[b"fmt "][:16])
    if tag == 0xFFFE:  # WAVE_FORMAT_EXTENSIBLE: the real tag opens the sub-format GUID
        tag = struct.unpack("<H", chunks[b"fmt "][24:26])[0]
    return (tag, channels, rate, bits), chunks[b"data"]


class Lv2applyTests(unittest.TestCase):
    """lv2apply sets the plug-in's control ports from its command line."""

    # lv2apply's control values, the same setting for glimmerbox-render, and whether the audio
    # passes unchanged
    CASES = [
        ([], [], True),
        (["-c", "dbPhase1", "0.3"], ["--phase1", "0.3"], False),
        (["-c", "dbPhase1", "0.3", "-c", "dbPhase2", "0.5", "-c", "dbPhase3", "0.7"],
         ["--phase1", "0.3", "--phase2", "0.5", "--phase3", "0.7"], False),
        # between two steps: both formats snap to the same 0.001 step
        (["-c", "dbPhase2", "0.12345", "-c", "dbPhase3", "0.9996"], ["--phase2", "0.123", "--phase3", "1"], False),
        (["-c", "dbEnable", "0", "-c", "dbPhase3", "1"], ["--off", "--phase3", "1"], True),
    ]

    @classmethod
    def setUpClass(cls):
        cls.bundle = Path(env("GLIMMERBOX_LV2_BUNDLE"))
        cls.uri = env("GLIMMERBOX_LV2_URI")
        cls.render = env("GLIMMERBOX_RENDER")
        cls.vst2 = env("GLIMMERBOX_VST2")
        cls.work = tempfile.TemporaryDirectory(prefix="lv2apply-")
        cls.input = Path(cls.work.name) / "in.wav"
        # Not a whole number of any host's blocks.
        write_float_wav(cls.input, 48000 + 777)

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def test_lv2apply_render_is_the_vst2_render_bit_for_bit(self):
        home = Path(self.work.name) / "home"
        home.mkdir(exist_ok=True)
        input_format, input_data = wav_chunks(self.input)
        for number, (controls, options, unchanged) in enumerate(self.CASES):
            with self.subTest(controls=controls):
                by_lv2 = Path(self.work.name) / ("lv2-%d.wav" % number)
                by_vst2 = Path(self.work.name) / ("vst2-%d.wav" % number)
                run(["lv2apply", "-i", str(self.input), "-o", str(by_lv2)] + controls + [self.uri], home, self.bundle)
                run([self.render, "--plugin", self.vst2, "--bits", "float"] + options + [str(self.input), str(by_vst2)],
                    home, self.bundle)

                lv2_format, lv2_data = wav_chunks(by_lv2)
                vst2_format, vst2_data = wav_chunks(by_vst2)
                self.assertEqual(lv2_format, (3, 2, 48000, 32), "lv2apply's output is not 32-bit float stereo")
                self.assertEqual(vst2_format, lv2_format)
                self.assertEqual(len(lv2_data), len(input_data))
                self.assertTrue(lv2_data == vst2_data, "the LV2 and VST2 renders differ")
                # The defaults and Enable off pass the audio unchanged; gains change it.
                self.assertEqual(lv2_data == input_data, unchanged)


if __name__ == "__main__":
    unittest.main()
