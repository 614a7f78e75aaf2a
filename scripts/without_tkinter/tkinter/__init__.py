# Put first on PYTHONPATH, this makes tkinter unimportable, as it is in an interpreter
# built without Tcl/Tk (the one that tests the Windows wheel).
raise ModuleNotFoundError("No module named '_tkinter'", name="_tkinter")
