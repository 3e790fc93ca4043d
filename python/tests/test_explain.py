"""Net.explain gives gatesim-check --explain's chains as values."""
import os
import subprocess
import warnings

import pytest

import gatesim
from conftest import BUILD


def test_the_chains_of_an_unknown_and_a_known_output(examples):
    net = gatesim.load(os.path.join(examples, "fa.txt"))
    path = net.path
    explanation = net.explain("1")
    printed = subprocess.run([os.path.join(BUILD, "gatesim-check"), "--explain", "1", path],
                             capture_output=True, text=True).stdout
    assert explanation.text == printed
    assert explanation.values == {"sum": 2, "cout": 2} and explanation.passes == 1
    assert [(chain.output, chain.value) for chain in explanation.chains] == [("sum", 2), ("cout", 2)]
    first = explanation.chains[0].steps[0]
    assert (first.file, first.line, first.column) == (path, 11, 1)
    assert first.text.startswith("the ha.txt gate driving 'sum' never acted")
    last = explanation.chains[0].steps[-1]
    assert (last.line, last.column, last.text) == (4, 12, "'cin' is primary input 3, which the vector line (1 character) does not give")

    known = net.explain([1, 1, 0], outputs=["COUT"])
    assert known.values == {"sum": 0, "cout": 1}
    assert [(chain.output, chain.value) for chain in known.chains] == [("cout", 1)]
    assert all(step.file == path or step.file.endswith("ha.txt") for step in known.chains[0].steps)
    assert len(net.explain("111", outputs=True).chains) == 2


def test_a_vector_of_values_stops_where_its_2s_begin(examples):
    net = gatesim.load(os.path.join(examples, "fa.txt"))
    assert net.explain([1, 2, 2]).text == net.explain("1").text
    try:
        net.explain([2, 1, 1])
    except ValueError as error:
        assert "only at its end" in str(error)
    else:
        raise AssertionError("a 2 before a 0 or 1 was taken")


def test_a_stateful_net_is_explained_as_loaded_and_keeps_its_values(tmp_path):
    # No </net>: the not gate turns its own wire over at every vector (see test_run's toggle).
    path = tmp_path / "toggle.txt"
    path.write_text("<net>\n<input id='a'>\n<gate type='not'>\n<input id='q'>\n<output id='q'>\n</gate>\n"
                    "<output id='q'>\n<output id='missing'>\n")
    net = gatesim.load(path)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert net.explain("1").values["q"] == 1
    assert net.run(["1"])[0, 0] == 1
    # Held values now differ from a fresh load's: the explanation says what a fresh net gives, and
    # warns that the next run may give otherwise.
    with pytest.warns(RuntimeWarning, match="not on the values this stateful Net holds"):
        assert net.explain("1").values["q"] == 1
    assert net.run(["1", "1"])[:, 0].tolist() == [0, 1]


def test_a_line_of_the_vector_file_by_number(examples):
    net = gatesim.load(os.path.join(examples, "fa.txt"))
    printed = subprocess.run([os.path.join(BUILD, "gatesim-check"), "--explain", "@2", net.path],
                             capture_output=True, text=True).stdout
    assert net.explain("@2").text == printed and "(line 2 of " in printed
    with pytest.raises(gatesim.Error, match="there is no line 99; the file has 8 lines"):
        net.explain("@99")
    with pytest.raises(ValueError, match="use @N with N from 1"):
        net.explain("@x")
