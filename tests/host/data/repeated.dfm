object CodesModule: TCodesModule
  object Codes: TKestrane
    Code = '1912104463'
    Key = 5
    KEY = 7
    CodeLength = 10
  end
end
