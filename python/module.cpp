// The Python module gatesim: the bindings alone. What they run lives in session.h and explanation.h.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "app/option_parser.h"
#include "gatesim/version.h"
#include "load/loader.h"
#include "platform/error.h"
#include "python/explanation.h"
#include "python/session.h"
#include "tools/common/tool_error.h"

namespace py = pybind11;

namespace {

constexpr const char* kModuleDoc = R"(simulate logic-gate networks with gatesim's engine, from numpy arrays

SYNOPSIS
    import gatesim
    net = gatesim.load("fa.txt")
    results = net.run(vectors)            # uint8 array, rows x len(net.inputs)
    net.run_file("fa.txt.in", "out.txt")  # as: gatesim fa.txt fa.txt.in -o out.txt
    print(net.explain("1"))               # as: gatesim-check --explain 1 fa.txt

DESCRIPTION
    gatesim settles a network of and, or, xor and not gates, and of gates that
    stand for sub-networks, for input vectors with a three-valued simulation:
    0, 1, and 2 for a value not known. This module loads a description file with
    gatesim's own loader and runs vectors on gatesim's own engines, in this
    process, with the results gatesim writes for the same vectors.

    load(path) reads a description file and its sub-network files, which are
    found in the description's folder, and returns a Net. The current directory
    is left as it is.

    Net.run(vectors) settles the net for each row of a 2-D numpy array of uint8
    (rows x inputs) and returns a uint8 array (rows x outputs). Values are 0, 1
    and 2 (not given): a row whose last values are 2 is the vector line that
    stops before those inputs. vectors may also be a sequence of vector-line
    strings, read as the lines of a vector file are. The array is read where it
    lies (any strides, no copy); the run releases the GIL and shares the rows out
    among threads.

    Net.run_file(vectors_path, out_path) is gatesim's command-line run: the
    vector file's rules, result lines ended by LF, and an OUT that takes its name
    only once the whole run has succeeded.

    Net.explain(vector) says why each output that is 2 is 2, and why the outputs
    asked for are 0 or 1, step by step at their places in the files, as
    gatesim-check --explain does: for the vector given to the net as loaded.

VECTORS
    A vector line gives input k by its character k: 0 is 0, any other character
    1, and a line too short leaves its last inputs 2. Lines end at LF or CR LF, a
    lone CR is dropped, Ctrl-Z ends its line and, at the start of one, the
    vectors. In an array, 2 anywhere leaves that input unknown; values above 2
    raise ValueError.

STATE
    A description whose output section does not end with </net> keeps its wires'
    values from one vector to the next (Net.stateful). Its rows are settled one
    after another, in order, each from the values the one before left; each call
    goes on from where the previous one on the same Net ended, as gatesim's run
    goes on from line to line. Net.explain() does not: it explains the vector as
    the first one given to the net as loaded, and leaves the values the Net holds
    as they are; once such a Net has run, it warns (RuntimeWarning) that its
    answer may not be what the next run gives.

THREADS
    load(), run(), run_file() and explain() release the GIL while gatesim reads
    and settles, so other Python threads run meanwhile; nothing of the process
    changes under them (the current directory included). threads=None uses as
    many threads as the process may use processors, and the results are the same
    for every count. A Net runs one call at a time: run() and run_file() calls
    on the same Net from several Python threads wait for each other; explain()
    waits for none.

ERRORS
    FileNotFoundError, PermissionError, OSError
        a file that cannot be opened or read; filename is the path, the message
        gatesim's.
    gatesim.CircularSubNetError
        a sub-network file that includes itself.
    RecursionError
        sub-networks nested deeper than the stack holds.
    MemoryError
        memory exhausted: "Out of memory.", as gatesim reports it.
    TypeError, ValueError
        vectors of the wrong type, dtype, shape or values, or a thread count that
        is no int or below 1; the message names what was expected.
    gatesim.Error
        the base of gatesim's own exceptions, and any other failure gatesim
        reports, such as explain("@99") of a vector file of fewer lines.

SEE ALSO
    gatesim(1), gatesim-check(1), gatesim(5) for the description format.
)";

constexpr const char* kLoadDoc = R"(load(path) -> Net

Load the description file at path (str or os.PathLike; relative to the current
directory) with gatesim's loader. Sub-network files named by gate types are found
in the description's folder, as gatesim finds them; the current directory is
neither used for them nor changed. The GIL is released while the files are read,
so other Python threads run meanwhile.

Raises FileNotFoundError, PermissionError or OSError for a file that cannot be
opened (the description or a sub-network file), CircularSubNetError,
RecursionError and MemoryError.)";

constexpr const char* kRunDoc = R"(run(vectors, threads=None) -> numpy.ndarray

Settle the net for every vector and return the outputs: a new C-contiguous uint8
array of shape (vectors, len(outputs)) holding 0, 1 and 2 (not known), row for
row what gatesim writes as result lines for the same vectors.

vectors is either
  - a 2-D numpy.ndarray of dtype uint8, shape (rows, len(inputs)), values 0, 1
    and 2 (input not given); any strides, read without a copy; or
  - a sequence of str (or bytes), each a vector line read by gatesim's rules
    (one line end at its end is allowed). The result has a row per vector line,
    so a string that starts with Ctrl-Z ends the vectors.

threads: how many threads settle the rows (None: as many as the process may use
processors). The GIL is released while the net runs. A net that keeps values
(stateful) settles its rows in order on one thread.

Raises TypeError for another type or dtype, ValueError for another shape, a value
above 2 or a string holding a line end before its end, and MemoryError.)";

constexpr const char* kRunFileDoc = R"(run_file(vectors_path=None, out_path=None, threads=None) -> numpy.ndarray | int

Run the vector file as the command line does: gatesim NET VECTORS -o OUT.
vectors_path defaults to the description's path with .in appended; "-" reads
standard input. Relative paths are taken from the current directory.

Without out_path the results come back as a uint8 array, as run() gives them.
With out_path the result lines (ended by LF) are written to that file, which
appears, or is replaced, only once the whole run has succeeded, and the number
of vectors is returned; "-" writes to standard output.

The GIL is released during the run, as in run(). Raises FileNotFoundError,
PermissionError or OSError naming the file, and MemoryError.)";

constexpr const char* kExplainDoc = R"(explain(vector, outputs=None) -> Explanation

Settle the net for one vector and explain it as gatesim-check --explain does:
for every output that is 2, the chain of wires and gates that left it unknown;
for each output named in outputs (a sequence of output names, matched without
regard to case), why its known value is 0 or 1. outputs=True explains every
output.

vector is a vector line (str) or a sequence of 0, 1 and 2 whose 2s, if any, are
its last values; a str that begins with @, as in "@3", names line 3 of the
description's vector file (path + ".in"), as gatesim-check --explain @3 does.

The explanation is that of the vector given to the net as loaded, as the first
vector of a run: the description is read again from its file, since the
explanation names the places of its lines, and settled on its own. For a net
that keeps values (stateful), run() goes on from the values the rows before left
while explain() cannot start from them; it leaves them as they are, and warns
(RuntimeWarning) once the Net has run, since its answer may then differ from what
the next run() gives. Explanation.values are the values explained.

What gatesim-check warns of in the description itself (no closing </net>, an
output that names no wire) goes to standard error as it does there, and the
warnings about the vector's characters are in Explanation.warnings. The GIL is
released while the description is read and settled.)";

// A Net runs one call at a time: the reference settles in the net's own wires.
struct PyNet {
    LoadedNet loaded;
    // Taken with the GIL already released. RunArray, RunStrings and run_file each hold it for the
    // whole run, so that a stateful net's wires go from one call's last row to the next call's
    // first without another call in between. The explain method does not take it.
    std::mutex running;
    // A net that keeps values has been given vectors, so it may hold others than a fresh load's.
    bool held = false;
};

// Told with the GIL held, as every property is, so that a run only reads it.
void BeforeRun(PyNet& net) {
    // Set before the run starts and not cleared afterwards, so a run that throws, or one given no
    // rows, also counts as having used the net. For a net that is not stateful it stays false, and
    // explain then gives no warning.
    if (net.loaded.Stateful()) net.held = true;
}

// Borrowed pointers to the two exception types, set while the module is initialised. Translate is
// registered as a plain function and can capture nothing, so it finds the types here.
PyObject* errorType = nullptr;
PyObject* circularType = nullptr;

// Turns the threads argument into a count in which 0 stands for None. An explicit 0 from the
// caller is therefore refused below rather than passed on. bool has to be excluded by name because
// it is a subclass of int in Python: True would otherwise be accepted as 1.
size_t ThreadsOf(const py::object& threads) {
    if (threads.is_none()) return 0;
    if (!py::isinstance<py::int_>(threads) || py::isinstance<py::bool_>(threads))
        throw py::type_error("threads must be an int or None, not " + std::string(py::str(py::type::of(threads).attr("__name__"))));
    auto count = threads.cast<long long>();
    if (count < 1) throw py::value_error("threads must be at least 1 (or None for every usable processor), not " + std::to_string(count));
    return static_cast<size_t>(count);
}

std::string PathOf(const py::object& path) {
    // os.fsdecode takes str, bytes and os.PathLike objects and raises TypeError for anything else;
    // that error reaches the caller unchanged. It needs the GIL, so paths are decoded before a run
    // or a load releases it.
    py::object text = py::module_::import("os").attr("fsdecode")(path);
    return text.cast<std::string>();
}

// Owns the values a run made, for the array that shows them.
py::array_t<uint8_t> ArrayOf(ResultRows rows, size_t outputs) {
    // The vector moves to the heap because the array outlives this call. The capsule becomes the
    // array's base object, and numpy drops it with the last array or view that uses the memory,
    // which deletes the vector. The values are not copied. They must lie row after row: with 2
    // outputs, row 2, column 1 is element 2 * 2 + 1 = 5.
    auto* values = new std::vector<uint8_t>(std::move(rows.values));
    py::capsule owner(values, [](void* held) { delete static_cast<std::vector<uint8_t>*>(held); });
    return py::array_t<uint8_t>({rows.count, outputs}, values->data(), owner);
}

std::string TypeName(const py::handle& object) { return py::str(py::type::of(object).attr("__name__")); }

py::array_t<uint8_t> RunArray(PyNet& net, const py::array& vectors, size_t threads) {
    auto inputs = static_cast<size_t>(net.loaded.net->InputCount);
    py::dtype dtype = vectors.dtype();
    // The dtype must match exactly, since the run reads the array's own bytes and no conversion is
    // made. A bool array has kind 'b' and an int8 array kind 'i', so both are refused although
    // their elements are one byte wide; uint16 has kind 'u' but fails on its size.
    if (dtype.kind() != 'u' || dtype.itemsize() != 1)
        throw py::type_error("vectors: expected an array of dtype uint8, got " + std::string(py::str(dtype)) +
                             "; convert it with vectors.astype(numpy.uint8)");
    std::string shape = py::str(vectors.attr("shape"));
    if (vectors.ndim() != 2)
        throw py::value_error("vectors: expected a 2-D array of shape (rows, " + std::to_string(inputs) + "), got shape " + shape);
    // This check keeps the run within each row: the array's width must equal the net's input
    // count, because only the row count is passed on below.
    if (static_cast<size_t>(vectors.shape(1)) != inputs)
        throw py::value_error("vectors: expected " + std::to_string(inputs) + " columns, one per input of " +
                              net.loaded.path + ", got shape " + shape);
    // Strides are in bytes and may be negative, which is how slices and transposed arrays are read
    // in place. A contiguous 5 x 3 array has strides 3 and 1; its [::-1] view starts at the last
    // row with strides -3 and 1. The pointer stays valid during the run because vectors holds a
    // reference to the array.
    Rows rows{static_cast<const uint8_t*>(vectors.data()), static_cast<size_t>(vectors.shape(0)), vectors.strides(0),
              vectors.strides(1)};
    size_t outputs = static_cast<size_t>(net.loaded.net->OutputCount);
    // Allocated while the GIL is held, since this makes a Python object. The run then writes
    // through the raw pointer and needs no Python call to deliver its results.
    py::array_t<uint8_t> result({rows.count, outputs});
    uint8_t* out = result.mutable_data();
    std::optional<BadValue> bad;
    BeforeRun(net);
    {
        // The order of these two declarations matters. The GIL is released before waiting for the
        // mutex, and on leaving the scope the mutex is unlocked before the GIL is taken back.
        // Reversed, one thread could hold the mutex while waiting for the GIL as another held the
        // GIL while waiting for the mutex, and both would hang.
        py::gil_scoped_release released;
        std::lock_guard lock(net.running);
        bad = RunRows(net.loaded, rows, out, threads);
    }
    // The run reports a bad value as a result, and the Python exception is raised here, with the
    // GIL held again. A 7 at row 4, column 1 reads "vectors[4, 1] is 7". The result array is
    // dropped with the exception.
    if (bad)
        throw py::value_error("vectors[" + std::to_string(bad->row) + ", " + std::to_string(bad->column) + "] is " +
                              std::to_string(bad->value) + "; values are 0, 1 and 2 (not given)");
    return result;
}

// Joins the items into one text with a line feed after each, so that a list of strings goes
// through RunLines as a vector file's content would. The whole text is built first, while the GIL
// is held, because the items are Python objects.
py::array_t<uint8_t> RunStrings(PyNet& net, const py::object& vectors, size_t threads) {
    std::string text;
    size_t index = 0;
    for (py::handle item : vectors) {
        std::string line;
        // str and bytes must be tested before the general sequence check, as both are sequences
        // themselves. That check is there for nested lists such as [[0, 1], [1, 0]], whose error
        // message points to numpy.asarray.
        if (py::isinstance<py::str>(item))
            line = item.cast<std::string>();
        else if (py::isinstance<py::bytes>(item))
            line = std::string(py::reinterpret_borrow<py::bytes>(item));
        else if (py::isinstance<py::sequence>(item))
            throw py::type_error("vectors: element " + std::to_string(index) + " is a " + TypeName(item) +
                                 "; for rows of values give numpy.asarray(vectors, dtype=numpy.uint8)");
        else
            throw py::type_error("vectors: expected vector-line strings, element " + std::to_string(index) + " is a " +
                                 TypeName(item));
        // Only the first line feed needs looking at. In "01\n" it is at 2 and 2 + 1 is the size 3,
        // so the item is accepted. In "01\n10" and in "01\n\n" something follows it, and the item
        // is refused, since it would add more than one line.
        size_t end = line.find('\n');
        if (end != std::string::npos && end + 1 != line.size())
            throw py::value_error("vectors: element " + std::to_string(index) +
                                  " holds a line end before its end; give one string per vector line");
        text += line;
        // An item that brings its own line end gets no second one, which would read as an extra,
        // empty vector. An empty string does become an empty line.
        if (end == std::string::npos) text += '\n';
        ++index;
    }
    ResultRows rows;
    BeforeRun(net);
    {
        py::gil_scoped_release released;
        std::lock_guard lock(net.running);
        rows = RunLines(net.loaded, text, threads);
    }
    // The number of rows comes from the run, not from index: a Ctrl-Z at the start of a line ends
    // the vectors early, so there can be fewer rows than items.
    return ArrayOf(std::move(rows), static_cast<size_t>(net.loaded.net->OutputCount));
}

py::array_t<uint8_t> Run(PyNet& net, const py::object& vectors, const py::object& threads) {
    size_t count = ThreadsOf(threads);
    // Arrays are dispatched first because they are iterable too and would otherwise be taken item
    // by item as vector lines.
    if (py::isinstance<py::array>(vectors)) return RunArray(net, py::reinterpret_borrow<py::array>(vectors), count);
    // A lone string is iterable as well: without this check "011" would run as the three vectors
    // "0", "1" and "1" instead of as one.
    if (py::isinstance<py::str>(vectors) || py::isinstance<py::bytes>(vectors))
        throw py::type_error("vectors: expected a sequence of vector lines or a 2-D uint8 array, got a single " +
                             TypeName(vectors) + "; give [line]");
    // Being iterable is all that is asked. RunStrings goes through the items once, so a generator
    // works as well as a list.
    if (!py::hasattr(vectors, "__iter__"))
        throw py::type_error("vectors: expected a 2-D numpy.ndarray of uint8 or a sequence of vector-line strings, got " +
                             TypeName(vectors));
    return RunStrings(net, vectors, count);
}

// Turns the vector argument into a vector line. A str is passed on as it is, which lets "@3"
// through to the explanation. From a sequence, trailing 2s are simply left out: [1, 0, 2] becomes
// "10", and [2, 2] an empty line.
std::string LineOf(const py::object& vector) {
    if (py::isinstance<py::str>(vector)) return vector.cast<std::string>();
    std::string line;
    bool unknown = false;
    for (py::handle item : vector) {
        // py::int_ converts as Python's int() does, so numpy integers and bools are accepted as
        // elements too.
        int value = py::int_(py::reinterpret_borrow<py::object>(item)).cast<int>();
        if (value < 0 || value > 2) throw py::value_error("vector: values are 0, 1 and 2, not " + std::to_string(value));
        if (value == 2) {
            unknown = true;
            continue;
        }
        // A vector line can leave out inputs only at its end, so no known value may follow a 2:
        // [1, 2, 0] fails at the last element. Skipping the 2 without this check would give "10"
        // and move the 0 to the second input.
        if (unknown)
            throw py::value_error("vector: 2 (not given) may stand only at its end, as in a vector line that stops short");
        line += static_cast<char>('0' + value);
    }
    return line;
}

// EError's kinds as the Python exceptions a user expects of them.
void Translate(std::exception_ptr raised) {
    // Calling OSError with an errno makes Python choose the subclass: ENOENT gives a
    // FileNotFoundError and EACCES a PermissionError. The errno passed in therefore decides which
    // except clause catches the error.
    auto osError = [](int error, const std::string& message, const std::string& path) {
        py::object exception = py::reinterpret_borrow<py::object>(PyExc_OSError)(error, message, path);
        PyErr_SetObject(PyExc_OSError, exception.ptr());
    };
    // An exception that none of these clauses matches leaves the function again, and pybind11 then
    // offers it to the translators registered earlier. Clauses are tried in order, so the one for
    // EError has to stay last: a kind derived from it would not be reached if placed after it.
    try {
        std::rethrow_exception(raised);
    } catch (const EFOpenError& error) {
        // "Cannot open file "PATH". REASON": the path as the loader named it.
        const std::string& message = error.Message();
        // Taking the first and the last quote keeps quotes inside the path: for "a"b.txt" the path
        // is a"b.txt. When there are not two quotes the path is left empty.
        size_t first = message.find('"'), last = message.rfind('"');
        std::string path = first != std::string::npos && last > first ? message.substr(first + 1, last - first - 1) : "";
        osError(error.SystemError(), error.Message(), path);
    } catch (const EInOutError& error) {
        // Told of a file as "NAME: MESSAGE" by the run's steps; the code numbers as errno's do but
        // for the classic ones.
        int code = error.Code();
        // The listed codes must be mapped before OSError sees them, because their numbers mean
        // something else as errno values. On Linux a raw 5 would be EIO, whereas here it means
        // EACCES and has to come out as PermissionError. Code 101 is also what WriteFullyAt throws
        // when a write makes no progress; it becomes ENOSPC.
        int errnoValue = code == 2 ? ENOENT : code == 3 ? EINVAL : code == 4 ? EMFILE : code == 5 ? EACCES
                       : code == 101 ? ENOSPC : code == 100 || code == 106 ? EIO : code;
        // The name goes to filename, where Python shows it after the message.
        const std::string& message = error.Message();
        // Splits at the first colon followed by a space: "out.txt: Disk full" gives the file name
        // "out.txt" and the message "Disk full". Without such a colon the whole text is the
        // message.
        size_t colon = message.find(": ");
        if (colon == std::string::npos)
            osError(errnoValue, message, "");
        else
            osError(errnoValue, message.substr(colon + 2), message.substr(0, colon));
    } catch (const ECircularSubNet& error) {
        PyErr_SetString(circularType, ReportedMessage(error).c_str());
    } catch (const EStackOverflow& error) {
        PyErr_SetString(PyExc_RecursionError, ReportedMessage(error).c_str());
    } catch (const EOutOfMemory& error) {
        PyErr_SetString(PyExc_MemoryError, ReportedMessage(error).c_str());
    } catch (const std::bad_alloc&) {
        // The engines and the loader run out of memory as std::bad_alloc, which gatesim reports as
        // its own error: the same message here, in place of pybind11's "std::bad_alloc".
        PyErr_SetString(PyExc_MemoryError, ReportedMessage(EOutOfMemory()).c_str());
    } catch (const EUsageError& error) {
        PyErr_SetString(PyExc_ValueError, error.Message().c_str());
    } catch (const EBadInput& error) {
        // This kind carries its file and line apart from its message, so all three go through
        // Located before the text is raised as gatesim.Error.
        std::string text = Located(error.File(), error.Line(), error.Message());
        PyErr_SetString(errorType, text.c_str());
    } catch (const EError& error) {
        PyErr_SetString(errorType, ReportedMessage(error).c_str());
    }
}

}  // namespace

PYBIND11_MODULE(gatesim, m) {
    // Every docstring begins with its own signature, as Python's own do.
    py::options options;
    options.disable_function_signatures();
    m.doc() = kModuleDoc;
    m.attr("__version__") = GATESIM_VERSION;

    // Static, so that the type object lives on after initialisation: errorType and circularType
    // are bare pointers that Translate uses for as long as the module is loaded.
    static py::exception<EError> error(m, "Error");
    error.doc() = "The base of gatesim's own exceptions; its message is gatesim's.";
    errorType = error.ptr();
    // Passing error as the base makes "except gatesim.Error" catch this one as well.
    static py::exception<ECircularSubNet> circular(m, "CircularSubNetError", error.ptr());
    circular.doc() = "A sub-network file that includes itself, directly or through others; loading it would never end.";
    circularType = circular.ptr();
    // Registered once both type pointers are set. pybind11 tries the latest translator first, so
    // Translate sees std::bad_alloc before pybind11's own handling of standard exceptions does.
    py::register_exception_translator(Translate);

    // The fields are read-only from Python. The optional ones become None when empty, through the
    // conversions of pybind11/stl.h.
    py::class_<ExplainedStep>(m, "Step", "One step of a chain: where in the files, and what happened there.")
        .def_readonly("file", &ExplainedStep::file, "The description file, as its path was given; None for a line that stands for steps left out.")
        .def_readonly("line", &ExplainedStep::line, "The line in file, from 1; None as file is.")
        .def_readonly("column", &ExplainedStep::column, "The column in the line, from 1; None as file is.")
        .def_readonly("text", &ExplainedStep::text, "What the step says.")
        .def_readonly("depth", &ExplainedStep::depth, "0 for the steps of the chain itself; a step that explains the one before it is one deeper.")
        .def("__repr__", [](const ExplainedStep& step) {
            // Testing file alone is enough before reading line and column, because StepOf sets the
            // three together or not at all.
            std::string place = step.file ? *step.file + ":" + std::to_string(*step.line) + ":" + std::to_string(*step.column) + ": " : "";
            return "<gatesim.Step " + place + step.text + ">";
        });
    py::class_<ExplainedChain>(m, "Chain", "Why one output holds its value.")
        .def_readonly("output", &ExplainedChain::output, "The output's name.")
        .def_readonly("value", &ExplainedChain::value, "Its value: 2 for unknown, or the 0 or 1 asked about.")
        .def_readonly("steps", &ExplainedChain::steps, "The steps, in the order gatesim-check prints them.")
        .def("__repr__", [](const ExplainedChain& chain) {
            return "<gatesim.Chain " + chain.output + " is " + std::to_string(chain.value) + ": " +
                   std::to_string(chain.steps.size()) + " steps>";
        });
    py::class_<Explanation>(m, "Explanation", "What Net.explain() found; str() gives the text gatesim-check prints.")
        .def_readonly("text", &Explanation::text, "The explanation as gatesim-check --explain writes it.")
        .def_readonly("warnings", &Explanation::warnings, "Warnings about the vector line's characters.")
        .def_property_readonly("values", [](const Explanation& e) {
            // The dict is built anew on each access, so changing it leaves the explanation as it
            // is. It keeps the outputs' order; should a name occur twice, the later value stands.
            py::dict values;
            for (const auto& [name, value] : e.outputs) values[py::str(name)] = value;
            return values;
        }, "Each output's value, by name.")
        .def_readonly("passes", &Explanation::passes, "The passes the settling made.")
        .def_readonly("chains", &Explanation::chains, "A Chain for every output that is 2, then for those asked about.")
        .def("__str__", [](const Explanation& e) { return e.text; })
        .def("__repr__", [](const Explanation& e) {
            return "<gatesim.Explanation: " + std::to_string(e.chains.size()) + " chains>";
        });

    // No constructor is bound, so Python code cannot create a Net by calling the class; load is
    // what hands one out.
    py::class_<PyNet>(m, "Net", "A loaded network; made by gatesim.load().")
        .def_property_readonly("path", [](const PyNet& net) { return net.loaded.path; },
                               "The description file's full path.")
        .def_property_readonly("inputs", [](PyNet& net) {
                                   // Must come before the dereference on the next line, since the
                                   // names are read on first use and not by load. The tuple is a
                                   // fresh copy that callers cannot use to alter the net.
                                   NamesOf(net.loaded);
                                   return py::tuple(py::cast(*net.loaded.inputs));
                               },
                               "The primary inputs' names, as written, in order: the columns of run()'s vectors.\n"
                               "Read from the description file when first asked for.")
        .def_property_readonly("outputs", [](PyNet& net) {
                                   NamesOf(net.loaded);
                                   return py::tuple(py::cast(*net.loaded.outputs));
                               },
                               "The outputs' names, as written, in order: the columns of run()'s result.\n"
                               "Read from the description file when first asked for.")
        .def_property_readonly("gate_count", [](PyNet& net) { return net.loaded.Gates(); },
                               "Every gate of the loaded hierarchy, sub-network gates and the gates inside them included.")
        .def_property_readonly("stateful", [](PyNet& net) { return net.loaded.Stateful(); },
                               "Whether some wire keeps its value from one vector to the next (a description without\n"
                               "a closing </net>, here or in a sub-network): rows then settle in order.")
        .def("run", &Run, py::arg("vectors"), py::arg("threads") = py::none(), kRunDoc)
        .def("run_file",
             [](PyNet& net, const py::object& vectors, const py::object& out, const py::object& threads) -> py::object {
                 // Arguments are checked and converted before any file is touched, so a wrong
                 // thread count leaves the output alone.
                 size_t count = ThreadsOf(threads);
                 std::string vectorsPath = vectors.is_none() ? net.loaded.path + ".in" : PathOf(vectors);
                 std::optional<std::string> outPath;
                 if (!out.is_none()) outPath = PathOf(out);
                 // The results bypass Python's own buffer for sys.stdout. Flushing it first keeps
                 // text printed earlier ahead of the result lines.
                 if (outPath && *outPath == "-") py::module_::import("sys").attr("stdout").attr("flush")();
                 // Constructed before BeforeRun: if this throws, the net has been given no vectors
                 // and held keeps its value.
                 RunFiles files(vectorsPath, outPath);
                 ResultRows rows;
                 size_t written;
                 BeforeRun(net);
                 {
                     py::gil_scoped_release released;
                     std::lock_guard lock(net.running);
                     // Rows are collected only when there is no output path; otherwise the null
                     // pointer says that the results go to the file. The return value follows the
                     // same choice, a vector count or an array, which is why the lambda returns a
                     // plain py::object.
                     written = RunFile(net.loaded, files, count, outPath ? nullptr : &rows);
                 }
                 if (outPath) return py::int_(written);
                 return ArrayOf(std::move(rows), static_cast<size_t>(net.loaded.net->OutputCount));
             },
             py::arg("vectors_path") = py::none(), py::arg("out_path") = py::none(), py::arg("threads") = py::none(),
             kRunFileDoc)
        .def("explain",
             [](PyNet& net, const py::object& vector, const py::object& outputs) {
                 std::string line = LineOf(vector);
                 std::vector<std::string> names;
                 bool all = false;
                 // bool is tested first because it is a switch and not a list of names. False has
                 // the effect of None: no names and all unset, so just the outputs that are 2 are
                 // explained.
                 if (py::isinstance<py::bool_>(outputs))
                     all = outputs.cast<bool>();
                 else if (py::isinstance<py::str>(outputs))
                     throw py::type_error("outputs: expected a sequence of output names, got a single str; give [name]");
                 else if (!outputs.is_none())
                     names = outputs.cast<std::vector<std::string>>();
                 // PyErr_WarnEx returns nonzero when the warning filters turn the warning into an
                 // error. The Python exception is then already set, and error_already_set carries
                 // it to the caller. This needs the GIL, so it comes before the release below.
                 if (net.held && PyErr_WarnEx(PyExc_RuntimeWarning,
                                              "explain() settles the vector on the net as loaded, not on the values "
                                              "this stateful Net holds after its runs",
                                              1) != 0)
                     throw py::error_already_set();
                 // The explanation settles a design of its own, so a run of the net may go on meanwhile.
                 py::gil_scoped_release released;
                 // Line and names are C++ copies made while the GIL was held, so no Python object
                 // is touched here. The returned Explanation is converted to its Python form after
                 // released has gone out of scope and the GIL is held again.
                 return ExplainVector(net.loaded.path, line, names, all);
             },
             py::arg("vector"), py::arg("outputs") = py::none(), kExplainDoc)
        .def("__repr__", [](PyNet& net) {
            return "<gatesim.Net '" + net.loaded.path + "': " + std::to_string(net.loaded.net->InputCount) + " inputs, " +
                   std::to_string(net.loaded.net->OutputCount) + " outputs, " + std::to_string(net.loaded.Gates()) + " gates" +
                   (net.loaded.Stateful() ? ", stateful>" : ">");
        });

    m.def("load", [](const py::object& path) {
        std::string name = PathOf(path);
        // Held by pointer because the mutex inside PyNet makes it impossible to copy or move. The
        // pointer also frees the net if loading throws.
        auto net = std::make_unique<PyNet>();
        {
            // The load changes no state of the process, so other Python threads run meanwhile.
            py::gil_scoped_release released;
            // When this throws, unwinding takes the GIL back before pybind11 calls Translate,
            // which creates Python objects and so needs it.
            net->loaded = LoadInFolder(name);
        }
        return net;
    }, py::arg("path"), kLoadDoc);
}
