object CodesModule: TCodesModule
  object Zero: TKestrane
    Code = '9115110121'
    Key = 42
    Tag = 0
  end
  object Three: TKestrane
    Code = '9115110121'
    Key = 42
    Tag = 3
  end
end
