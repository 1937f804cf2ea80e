#!/usr/bin/env python3
"""The built LV2 bundle as the LV2 tools see it.

DescriptionTests: the bundle's Turtle validated against the LV2 schemas (sord_validate) and read back
through lilv (lv2info): identity, version, parameters, ports.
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
DOAP = "http://usefulinc.com/ns/doap#"
FOAF = "http://xmlns.com/foaf/0.1/"
RDF_TYPE = "http://www.w3.org/1999/02/22-rdf-syntax-ns#type"
RDFS_LABEL = "http://www.w3.org/2000/01/rdf-schema#label"
RDFS_SEE_ALSO = "http://www.w3.org/2000/01/rdf-schema#seeAlso"
MIDI_EVENT = "http://lv2plug.in/ns/ext/midi#MidiEvent"

# Errors sord_validate reports in what the framework writes and that the build leaves as they are.
# The framework marks a boolean parameter with lv2:portProperty, whose schema domain is lv2:Port, not
# lv2:Parameter. Hosts take it as the hint that the parameter is a switch; dropping it would lose
# that, so it stays.
KNOWN_FRAMEWORK_ERRORS = {
    ("Subject not in domain <%sPort>" % LV2, ":dbEnable", LV2 + "portProperty", LV2 + "enumeration"),
    ("Subject not in domain <%sPort>" % LV2, ":dbEnable", LV2 + "portProperty", LV2 + "toggled"),
}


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


def schemas_for(files):
    """The schema files for every vocabulary the files use, and for those the schemas use in turn."""
    index = schema_index()
    chosen, pending = set(), list(files)
    while pending:
        found = {f for namespace in namespaces_used(pending) for f in index.get(namespace, ())}
        pending = sorted(found - chosen)
        chosen |= found
    return sorted(chosen)


VALIDATION_ERROR = re.compile(r"^error: (.*?)\t(\S+)\t(\S+)\t(\S+)$")


class DescriptionTests(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.bundle = Path(env("GLIMMERBOX_LV2_BUNDLE"))
        cls.uri = env("GLIMMERBOX_LV2_URI")
        cls.home = tempfile.TemporaryDirectory(prefix="lv2-home-")
        cls.ttl = sorted(cls.bundle.glob("*.ttl"))
        assert cls.ttl, "no Turtle files in " + str(cls.bundle)

        info = run(["lv2info", cls.uri], cls.home.name, cls.bundle)
        cls.info = info.stdout
        dump = Path(cls.home.name) / "plugin.ttl"
        run(["lv2info", "-p", str(dump), cls.uri], cls.home.name, cls.bundle)
        # What lilv knows of the plug-in (the host's view), and the bundle's own parameter subjects.
        cls.host_view = Graph(triples_of(dump, "file://" + str(dump)))
        cls.bundle_graph = Graph([t for f in cls.ttl for t in triples_of(f)])

    @classmethod
    def tearDownClass(cls):
        cls.home.cleanup()

    def test_turtle_is_valid_against_the_lv2_schemas(self):
        schemas = schemas_for(self.ttl)
        names = {p.name for p in schemas}
        # The vocabularies the framework's files always use must have been found.
        for expected in ("lv2core.ttl", "atom.ttl", "patch.ttl", "doap.ttl", "foaf.ttl", "ui.ttl", "rdfs.ttl"):
            self.assertIn(expected, names)

        result = subprocess.run(["sord_validate", "-l"] + [str(p) for p in schemas + self.ttl],
                                capture_output=True, text=True, timeout=TOOL_TIMEOUT)
        report = result.stdout + result.stderr
        self.assertRegex(report, r"Found \d+ errors? among \d+ files", report)

        errors = []
        for line in report.splitlines():
            if not line.startswith("error:"):
                continue
            match = VALIDATION_ERROR.match(line)
            if match:
                message, subject, predicate, obj = match.groups()
                key = (message, subject.replace(self.uri, ""), predicate, obj)
                if key in KNOWN_FRAMEWORK_ERRORS:
                    continue
            errors.append(line)
        self.assertEqual(errors, [], "sord_validate:\n" + report)

    def test_lv2info_shows_name_maker_and_nothing_of_the_bundle_as_maker_address(self):
        fields = dict(re.findall(r"^\t(Name|Class|Author|Author Email|Author Homepage):\s+(.*)$", self.info, re.M))
        self.assertEqual(fields.get("Name"), "Glimmerbox")
        self.assertEqual(fields.get("Class"), "Plugin")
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

    def test_parameters(self):
        iri = lambda name: self.uri + ":" + name
        names = ["dbEnable", "dbPhase1", "dbPhase2", "dbPhase3"]
        for predicate in ("writable", "readable"):
            self.assertEqual(self.host_view.objects(self.uri, PATCH + predicate), sorted(map(iri, names)), predicate)

        # name, label, default, minimum, maximum, toggled
        table = [
            ("dbEnable", "Enable", 1, 0, 1, True),
            ("dbPhase1", "dbPhase1", 0, 0, 1, False),
            ("dbPhase2", "dbPhase2", 0, 0, 1, False),
            ("dbPhase3", "dbPhase3", 0, 0, 1, False),
        ]
        g = self.bundle_graph
        for name, label, default, minimum, maximum, toggled in table:
            with self.subTest(parameter=name):
                subject = iri(name)
                self.assertIn(LV2 + "Parameter", g.objects(subject, RDF_TYPE))
                self.assertEqual(g.one(subject, RDFS_LABEL), label)
                self.assertEqual(g.one(subject, "http://www.w3.org/2000/01/rdf-schema#range"), ATOM + "Float")
                self.assertEqual(float(g.one(subject, LV2 + "default")), default)
                self.assertEqual(float(g.one(subject, LV2 + "minimum")), minimum)
                self.assertEqual(float(g.one(subject, LV2 + "maximum")), maximum)
                self.assertEqual(LV2 + "toggled" in g.objects(subject, LV2 + "portProperty"), toggled)

    def test_ports_stereo_audio_no_midi_and_only_the_framework_latency_port(self):
        ports = {}
        for port in self.host_view.objects(self.uri, LV2 + "port"):
            symbol = self.host_view.one(port, LV2 + "symbol")
            types = {t.rsplit("#", 1)[-1] for t in self.host_view.objects(port, RDF_TYPE)}
            ports[symbol] = (types, port)

        expected = {
            "audio_in_1": {"AudioPort", "InputPort"},
            "audio_in_2": {"AudioPort", "InputPort"},
            "audio_out_1": {"AudioPort", "OutputPort"},
            "audio_out_2": {"AudioPort", "OutputPort"},
            "in": {"AtomPort", "InputPort"},
            "out": {"AtomPort", "OutputPort"},
            "latency": {"ControlPort", "OutputPort"},
            "freeWheeling": {"ControlPort", "InputPort"},
            "enabled": {"ControlPort", "InputPort"},
        }
        self.assertEqual({s: t for s, (t, _) in ports.items()}, expected)

        for symbol in ("in", "out"):
            self.assertNotIn(MIDI_EVENT, self.host_view.objects(ports[symbol][1], ATOM + "supports"), symbol)

        reporting = [s for s, (_, p) in ports.items()
                     if LV2 + "reportsLatency" in self.host_view.objects(p, LV2 + "portProperty")
                     or LV2 + "latency" in self.host_view.objects(p, LV2 + "designation")]
        self.assertEqual(reporting, ["latency"])
        index = self.host_view.one(ports["latency"][1], LV2 + "index")
        self.assertRegex(self.info, r"Has latency:\s+yes, reported by port %s\n" % index)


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
    """lv2apply sets control ports only. The plug-in's own parameters are LV2 Parameters, reached
    through the atom port (patch:Set) or a restored state, neither of which lv2apply offers, so it
    renders at the plug-in's defaults. The framework's two control inputs are the rows below."""

    # lv2apply's control values, the same setting for glimmerbox-render
    CASES = [
        ([], []),
        (["-c", "freeWheeling", "1"], []),  # a non-realtime run sounds the same
        (["-c", "enabled", "0"], ["--off"]),  # the host's bypass passes audio as Enable = Off does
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
        for number, (controls, options) in enumerate(self.CASES):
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
                # Defaults and bypass pass audio unchanged; at least the file went through.
                self.assertEqual(lv2_data, input_data)


if __name__ == "__main__":
    unittest.main()
